/*
 * Runs the tests' setup and checks as SQL over one ODBC connection that lives as long as its
 * Admin. Each operation gets a statement handle of its own, freed when it goes out of scope, and
 * failed calls pass through one check that throws with the driver's diagnostics. Results come back
 * as text, with NULL kept apart from the empty string.
 */
#include "tests/support/Db.h"

#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>

namespace testdb {

namespace {

std::string Diag(SQLSMALLINT type, SQLHANDLE h) {
  std::string out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6], text[1024];
    SQLINTEGER native;
    SQLSMALLINT len;
    if (SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len) != SQL_SUCCESS) break;
    out += reinterpret_cast<char*>(text);
    out += '\n';
  }
  return out;
}

// SQL_NO_DATA passes as success because it marks the normal end of a fetch, and also an update or
// delete that touched no row. Callers that need to tell it apart test rc themselves afterwards.
void Ok(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const std::string& what) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  throw std::runtime_error("admin: " + what + ": " + Diag(type, h));
}

// Owns one statement handle, so an exception from Run or Get still releases it on the way out.
struct Stmt {
  SQLHSTMT h = SQL_NULL_HSTMT;
  explicit Stmt(void* dbc) { SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(dbc), &h); }
  ~Stmt() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
  void Run(const std::string& sql) {
    Ok(SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, h, sql);
  }
  // Small values only: the admin reads bytes as hexadecimal text.
  Value Get(SQLUSMALLINT col) {
    char buf[65536];
    SQLLEN ind = 0;
    Ok(SQLGetData(h, col, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_HANDLE_STMT, h, "SQLGetData");
    if (ind == SQL_NULL_DATA) return std::nullopt;
    return std::string(buf);
  }
};

}  // namespace

// Takes two digits at a time: "b1a8" gives the bytes B1 and A8. An odd last digit is ignored, and
// a pair that does not start with a hexadecimal digit makes stoi throw.
std::string Bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

Admin::Admin() {
  SQLHENV env;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // The ODBC version has to be declared before a connection handle can be allocated from this
  // environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  env_ = env;
  SQLHDBC dbc;
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  dbc_ = dbc;
  SQLRETURN rc = SQLConnect(dbc, (SQLCHAR*)"PaperAdmin", SQL_NTS, (SQLCHAR*)"postgres", SQL_NTS, (SQLCHAR*)"", 0);
  // The destructor does not run for an object whose constructor throws, so both handles are
  // released here. The diagnostics are read first because they belong to dbc.
  if (!SQL_SUCCEEDED(rc)) {
    std::string why = Diag(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw std::runtime_error("admin: cannot connect through PaperAdmin (is ODBCINI set?): " + why);
  }
}

Admin::~Admin() {
  SQLDisconnect(static_cast<SQLHDBC>(dbc_));
  SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_));
  SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(env_));
}

void Admin::Exec(const std::string& sql) { Stmt(dbc_).Run(sql); }

Value Admin::Scalar(const std::string& sql) {
  Stmt s(dbc_);
  s.Run(sql);
  SQLRETURN rc = SQLFetch(s.h);
  Ok(rc, SQL_HANDLE_STMT, s.h, "SQLFetch");
  if (rc == SQL_NO_DATA) return std::nullopt;
  return s.Get(1);
}

void Admin::Reset() { Exec("truncate dbo.lib_baokan, dbo.lib_bkzd, dbo.lib_bkzdtmp"); }

void Admin::Insert(const std::string& table, const std::vector<Row>& rows) {
  Stmt s(dbc_);
  const std::string sql = "insert into dbo." + table + " values (?, ?)";
  Ok(SQLPrepare(s.h, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, s.h, sql);
  for (const Row& r : rows) {
    // ODBC keeps the addresses bound below and reads them at SQLExecute, so len and the row's own
    // strings must stay alive and unmoved until then. That is why v points into rows instead of
    // holding copies.
    const Value* v[2] = {&r.first, &r.second};
    SQLLEN len[2];
    for (int i = 0; i < 2; ++i) {
      len[i] = *v[i] ? static_cast<SQLLEN>((*v[i])->size()) : SQL_NULL_DATA;
      const char* data = *v[i] ? (*v[i])->data() : "";
      // The column size is at least 1 even for empty and NULL values; len tells these apart, 0 for
      // empty and SQL_NULL_DATA for NULL.
      Ok(SQLBindParameter(s.h, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                          len[i] > 0 ? len[i] : 1, 0, const_cast<char*>(data), 0, &len[i]),
         SQL_HANDLE_STMT, s.h, "SQLBindParameter");
    }
    Ok(SQLExecute(s.h), SQL_HANDLE_STMT, s.h, sql);
  }
}

// The server converts to GBK and spells the bytes in hexadecimal, so plain ASCII crosses the
// driver and Bytes restores the exact values. NULL stays NULL through both SQL functions. A table
// name other than "lib_baokan" selects the zd_ columns.
std::vector<Row> Admin::Rows(const std::string& table) {
  const bool baokan = table == "lib_baokan";
  const std::string code = baokan ? "bk_code" : "zd_code", sign = baokan ? "bk_sign" : "zd_sign";
  Stmt s(dbc_);
  s.Run("select encode(convert_to(" + code + ", 'GBK'), 'hex'), encode(convert_to(" + sign +
        ", 'GBK'), 'hex') from dbo." + table);
  std::vector<Row> out;
  for (;;) {
    SQLRETURN rc = SQLFetch(s.h);
    Ok(rc, SQL_HANDLE_STMT, s.h, "SQLFetch");
    if (rc == SQL_NO_DATA) break;
    Value c = s.Get(1), g = s.Get(2);
    out.emplace_back(c ? Value(Bytes(*c)) : std::nullopt, g ? Value(Bytes(*g)) : std::nullopt);
  }
  return out;
}

void Admin::KillToolSessions() {
  // The count makes the server call the function for each matching session and return a single
  // row. The call signals a session without waiting for its end, so ToolSessions may still count
  // it for a moment.
  Scalar("select count(pg_terminate_backend(pid)) from pg_stat_activity where usename = 'libuser'");
}

int Admin::ToolSessions() {
  return std::stoi(Scalar("select count(*) from pg_stat_activity where usename = 'libuser'").value_or("0"));
}

}  // namespace testdb
