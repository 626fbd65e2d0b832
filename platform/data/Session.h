// The default session: the open databases by name, and the layer's start and
// end for the application.
#pragma once

#include <string>
#include <vector>

class TDatabase;

class TSession {
 public:
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  const std::string& SessionName() const { return name_; }
  // The open database of that name (letter case aside), or null.
  TDatabase* FindDatabase(const std::string& name) const;
  int DatabaseCount() const { return static_cast<int>(databases_.size()); }
  TDatabase* Databases(int i) const { return databases_.at(static_cast<size_t>(i)); }

 private:
  friend class TDatabase;
  friend TSession* Session();
  TSession() = default;
  void AddDatabase(TDatabase* db);
  void RemoveDatabase(TDatabase* db);

  std::string name_ = "Default";
  std::vector<TDatabase*> databases_;  // in the order they opened
};

TSession* Session();

// Start of the application, on the window thread: COM as the original
// data-access engine needed it (apartment-threaded).
void DataAccessInitialize();
// End of the application: closes what is still open, lets the ODBC engine go
// and ends COM. Never throws.
void DataAccessFinalize();
