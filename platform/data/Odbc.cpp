/*
 * Keeps the process's single ODBC environment and turns failed calls into EDBEngineError. The
 * Check wrapper in the header passes a bad return code to Fail, which gathers the handle's records
 * through DiagText and throws. One mutex guards the making and the freeing of the environment.
 * SameName stands apart from this and compares names without reading handles.
 */
#include "platform/data/Odbc.h"

#include <mutex>
#include <vector>

#include "platform/data/DataError.h"

namespace odbc {

namespace {

std::mutex envLock;
SQLHENV env = SQL_NULL_HENV;

}  // namespace

SQLHENV Environment() {
  std::lock_guard<std::mutex> hold(envLock);
  if (env != SQL_NULL_HENV) return env;
  SQLHENV made = SQL_NULL_HENV;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &made);
  // Without a handle there is nothing to ask for diagnostics, so only the return code is reported.
  if (!SQL_SUCCEEDED(rc)) throw EDBEngineError(Format("Cannot start the ODBC engine (return code %d)", rc));
  rc = SQLSetEnvAttr(made, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(rc)) {
    // Read before the handle is freed, since its diagnostic records go with it.
    std::string text = DiagText(SQL_HANDLE_ENV, made);
    SQLFreeHandle(SQL_HANDLE_ENV, made);
    throw EDBEngineError(text.empty() ? Format("Cannot start the ODBC engine (return code %d)", rc) : text);
  }
  // Stored only once the version is set; after a failure env stays null and the next call starts
  // afresh.
  env = made;
  return env;
}

void FreeEnvironment() noexcept {
  std::lock_guard<std::mutex> hold(envLock);
  if (env == SQL_NULL_HENV) return;
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  env = SQL_NULL_HENV;
}

std::string DiagText(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  if (!handle) return out;
  std::vector<SQLCHAR> text(512);
  for (SQLSMALLINT rec = 1;; ++rec) {
    SQLCHAR state[6];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, rec, state, &native, text.data(),
                                 static_cast<SQLSMALLINT>(text.size()), &length);
    // unixODBC with some drivers misbehaves when asked again after
    // SQL_NO_DATA: the first one ends the list.
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;
    if (length < 0) length = 0;
    // The length leaves out the terminator: with 512 bytes, 511 characters fit, while a length of
    // 600 needs a buffer of 601 and a second read of the same record.
    if (static_cast<size_t>(length) >= text.size()) {
      // Cut short: the driver said how long the whole text is.
      text.resize(static_cast<size_t>(length) + 1);
      rc = SQLGetDiagRec(type, handle, rec, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()),
                         &length);
      if (!SQL_SUCCEEDED(rc)) break;
      if (static_cast<size_t>(length) >= text.size()) length = static_cast<SQLSMALLINT>(text.size() - 1);
    }
    if (!out.empty()) out += '\n';
    out.append(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(length));
  }
  return out;
}

bool SameName(const char* a, size_t aLength, const std::string& b) {
  // Equal lengths also keep b[i + 1] in range in the pair test below.
  if (aLength != b.size()) return false;
  for (size_t i = 0; i < aLength; ++i) {
    char x = a[i], y = b[i];
    if (static_cast<unsigned char>(x) >= 0x81 && i + 1 < aLength) {
      // A GBK pair: its trail byte may look like an ASCII letter but is not one.
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

void Fail(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* call) {
  std::string text = rc == SQL_INVALID_HANDLE ? std::string() : DiagText(type, handle);
  if (text.empty()) {
    std::string name(call);
    // The macros pass the whole call as text, so "SQLFetch(hstmt_)" is cut to "SQLFetch"; a name
    // without a parenthesis stays whole.
    name = name.substr(0, name.find('('));
    text = Format("%s failed (return code %d)", name.c_str(), rc);
  }
  throw EDBEngineError(text);
}

}  // namespace odbc
