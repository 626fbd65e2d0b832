// The layer's own use of ODBC: the one environment handle and the checking of
// every call. Internal to platform/data.
#pragma once

#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace odbc {

// The engine starts on first use: the environment (ODBC 3) is made by the
// first call and lives until FreeEnvironment().
SQLHENV Environment();
void FreeEnvironment() noexcept;

// Every diagnostic record of the handle, the driver's texts as they are, one
// per line. Empty when the driver left none.
std::string DiagText(SQLSMALLINT type, SQLHANDLE handle);

// Raises EDBEngineError with the handle's diagnostics.
[[noreturn]] void Fail(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* call);

// Passes success (with or without information) and, where allowed, SQL_NO_DATA
// (an update that touched no row, the end of a result); anything else raises.
inline SQLRETURN Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* call,
                       bool noDataIsFine = false) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || (noDataIsFine && rc == SQL_NO_DATA)) return rc;
  Fail(rc, type, handle, call);
}

// Names of databases, fields and parameters match whatever the case of their
// ASCII letters; GBK characters match only byte for byte.
bool SameName(const char* a, size_t aLength, const std::string& b);
inline bool SameName(const std::string& a, const std::string& b) { return SameName(a.data(), a.size(), b); }

#define ODBC_STMT(h, call, ...) ::odbc::Check(call, SQL_HANDLE_STMT, (h), #call, ##__VA_ARGS__)
#define ODBC_DBC(h, call, ...) ::odbc::Check(call, SQL_HANDLE_DBC, (h), #call, ##__VA_ARGS__)

}  // namespace odbc
