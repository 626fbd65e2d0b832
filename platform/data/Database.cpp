/*
 * Opens and closes one ODBC connection and keeps a list of the queries holding a statement on it.
 * The names and login parameters are set first, directly or through SetProperty. Open then
 * connects and enters the object in the session, where queries find it by its database name; a
 * Connected value read while loading waits for Loaded. Close goes the other way: queries,
 * connection, handle, session entry. A non-null hdbc_ is what counts as connected, so it is set
 * only after the connection has succeeded.
 */
#include "platform/data/Database.h"

#include <sqlext.h>

#include <algorithm>
#include <climits>

#include "platform/data/Odbc.h"
#include "platform/data/Query.h"
#include "platform/data/Session.h"

namespace {

RegisterClassOf<TDatabase> registered("TDatabase");

// ODBC declares its input texts without const. The pointer holds only while s lives unchanged.
SQLCHAR* Text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// ODBC takes these lengths as signed 16-bit numbers, so a longer text is capped at 32767; a plain
// cast would turn 40000 into -25536.
SQLSMALLINT Length(const std::string& s) {
  return static_cast<SQLSMALLINT>(std::min<size_t>(s.size(), SHRT_MAX));
}

}  // namespace

TDatabase::TDatabase(TComponent* AOwner) : TComponent(AOwner) {}

TDatabase::~TDatabase() { Close(); }

void TDatabase::CheckInactive() const {
  if (Connected()) DatabaseError("Cannot perform this operation on an open database", this);
}

void TDatabase::SetAliasName(const std::string& value) {
  CheckInactive();
  aliasName_ = value;
}

void TDatabase::SetDatabaseName(const std::string& value) {
  CheckInactive();
  databaseName_ = value;
}

void TDatabase::SetSessionName(const std::string& value) {
  if (!value.empty() && !odbc::SameName(value, Session()->SessionName()))
    DatabaseError(Format("Session name '%s' not found", value.c_str()), this);
  CheckInactive();
  sessionName_ = value;
}

void TDatabase::SetConnected(bool value) {
  if (Loading()) {
    // The other properties may still be on their way; Loaded() connects.
    streamedConnected_ = value;
    return;
  }
  if (value)
    Open();
  else
    Close();
}

void TDatabase::Open() {
  if (Connected()) return;
  // The object still counts as closed here, so the handler can set the alias, the name or the
  // login that Connect then reads.
  if (BeforeConnect) BeforeConnect(this);
  Connect();
  if (AfterConnect) AfterConnect(this);
}

void TDatabase::Connect() {
  if (databaseName_.empty()) DatabaseError("Database name missing", this);
  // Queries look their database up by this name, so a second one must not be entered under it.
  // Finding this object itself is no clash.
  TDatabase* other = Session()->FindDatabase(databaseName_);
  if (other && other != this) DatabaseError(Format("Duplicate database name '%s'", databaseName_.c_str()), this);

  SQLHENV env = odbc::Environment();
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  // There is no connection handle yet, so the diagnostics come from the environment.
  if (!SQL_SUCCEEDED(rc)) odbc::Fail(rc, SQL_HANDLE_ENV, env, "SQLAllocHandle");
  try {
    ODBC_DBC(dbc, SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                                    SQL_IS_UINTEGER));
    // The three go to the driver manager separately: an alias such as
    // "x;DRIVER=..." is only ever a data source name, never a connection string.
    const std::string user = params_.Value("USER NAME");
    const std::string password = params_.Value("PASSWORD");
    ODBC_DBC(dbc, SQLConnect(dbc, Text(aliasName_), Length(aliasName_), Text(user), Length(user), Text(password),
                             Length(password)));
  } catch (...) {
    // hdbc_ is still null, so Close and the destructor would not free this handle. The exception
    // already carries its diagnostics as text.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    throw;
  }
  hdbc_ = dbc;
  Session()->AddDatabase(this);
}

void TDatabase::Close() {
  if (!Connected()) return;
  // Statements go before their connection.
  while (!queries_.empty()) queries_.back()->ConnectionClosing();
  if (SQLDisconnect(hdbc_) == SQL_ERROR) {
    // 25000: a transaction the driver opened on its own is still running.
    SQLEndTran(SQL_HANDLE_DBC, hdbc_, SQL_ROLLBACK);
    SQLDisconnect(hdbc_);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, hdbc_);
  hdbc_ = SQL_NULL_HDBC;
  Session()->RemoveDatabase(this);
}

void TDatabase::Attach(TQuery* q) {
  if (std::find(queries_.begin(), queries_.end(), q) == queries_.end()) queries_.push_back(q);
}

// ConnectionClosing calls this for its query, which is what empties the list and ends the loop in
// Close.
void TDatabase::Detach(TQuery* q) { queries_.erase(std::remove(queries_.begin(), queries_.end(), q), queries_.end()); }

void TDatabase::SetProperty(const std::string& name, const TPropValue& value) {
  if (name == "AliasName") {
    SetAliasName(value.AsString());
  } else if (name == "DatabaseName") {
    SetDatabaseName(value.AsString());
  } else if (name == "SessionName") {
    const std::string& s = value.AsString();
    if (!s.empty() && !odbc::SameName(s, Session()->SessionName()))
      throw EReadError(Format("Session name '%s' not found", s.c_str()));
    sessionName_ = s;
  } else if (name == "LoginPrompt") {
    loginPrompt_ = value.AsBool();
  } else if (name == "KeepConnection") {
    keepConnection_ = value.AsBool();
  } else if (name == "Connected") {
    SetConnected(value.AsBool());
  } else if (name == "Params.Strings") {
    if (value.kind != TPropValue::List) throw EReadError("Invalid property value");
    params_.Assign(value.items);
  } else if (name == "BeforeConnect") {
    BeforeConnect = NotifyHandler(value.AsIdent());
  } else if (name == "AfterConnect") {
    AfterConnect = NotifyHandler(value.AsIdent());
  } else if (name == "Left" || name == "Top") {
    // Where the designer placed the component on its module; nothing to show.
    value.AsInt();
  } else {
    TComponent::SetProperty(name, value);
  }
}

void TDatabase::Loaded() {
  TComponent::Loaded();
  if (streamedConnected_) {
    // Cleared before Open, so a connection that fails here is not tried again by a later Loaded.
    streamedConnected_ = false;
    Open();
  }
}
