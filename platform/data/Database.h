// A connection to an ODBC data source, named for the queries by DatabaseName.
#pragma once

#include <windows.h>

#include <sql.h>

#include <string>
#include <vector>

#include "platform/data/DataError.h"
#include "platform/gui/Classes.h"

class TQuery;

class TDatabase : public TComponent {
 public:
  explicit TDatabase(TComponent* AOwner);
  ~TDatabase() override;
  const char* ClassName() const override { return "TDatabase"; }

  // BeforeConnect, then the connection, then AfterConnect; each only when the
  // one before returned normally. Nothing happens when already connected.
  void Open();
  // Closes the queries working on it first. Never throws.
  void Close();
  bool Connected() const { return hdbc_ != SQL_NULL_HDBC; }
  void SetConnected(bool value);

  // The ODBC data source name.
  const std::string& AliasName() const { return aliasName_; }
  void SetAliasName(const std::string& value);
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  // Only the default session exists: "Default" (or empty).
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& value);
  // Kept for the stored descriptions; no login dialog is ever shown.
  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool value) { loginPrompt_ = value; }
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool value) { keepConnection_ = value; }
  // "USER NAME=..." and "PASSWORD=..." give the login.
  TStringList& Params() { return params_; }
  const TStringList& Params() const { return params_; }

  TNotifyEvent BeforeConnect;
  TNotifyEvent AfterConnect;

  // The open connection, SQL_NULL_HDBC when closed.
  SQLHDBC Handle() const { return hdbc_; }

  void SetProperty(const std::string& name, const TPropValue& value) override;
  void Loaded() override;

 private:
  friend class TQuery;
  void Connect();
  void CheckInactive() const;
  void Attach(TQuery* q);
  void Detach(TQuery* q);

  std::string aliasName_;
  std::string databaseName_;
  std::string sessionName_ = "Default";
  bool loginPrompt_ = true;
  bool keepConnection_ = true;
  bool streamedConnected_ = false;
  TStringList params_;
  SQLHDBC hdbc_ = SQL_NULL_HDBC;
  std::vector<TQuery*> queries_;  // those holding a statement on hdbc_
};
