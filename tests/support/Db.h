// The tests' own work on the test server, as the admin through the PaperAdmin
// data source and raw ODBC, apart from the layer under test. Texts are GBK
// bytes both ways.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testdb {

using Value = std::optional<std::string>;  // nullopt for NULL
using Row = std::pair<Value, Value>;        // (code, sign) of the periodical tables

class Admin {
 public:
  Admin();
  ~Admin();
  Admin(const Admin&) = delete;
  Admin& operator=(const Admin&) = delete;

  void Exec(const std::string& sql);
  // The first column of the first row; nullopt when NULL or no row.
  Value Scalar(const std::string& sql);
  // Empties the three tables.
  void Reset();
  // table is "lib_bkzd", "lib_bkzdtmp" or "lib_baokan" (schema dbo).
  void Insert(const std::string& table, const std::vector<Row>& rows);
  // Every row, the values read back as the server holds them (exact bytes,
  // not through the driver's text conversion), in no particular order.
  std::vector<Row> Rows(const std::string& table);
  // Ends the sessions of the tool's login (libuser) from the server's side.
  void KillToolSessions();
  int ToolSessions();

 private:
  void* env_ = nullptr;
  void* dbc_ = nullptr;
};

// The byte string for a hexadecimal spelling ("955c" -> "\x95\x5c").
std::string Bytes(const std::string& hex);

}  // namespace testdb
