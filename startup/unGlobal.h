// Process-wide state and the stored connection parameters shared by the
// start-up modules.
#pragma once

#include <functional>
#include <string>

// Empty at start; the connecting message while the connection opens (and after
// it failed); "OK" once it stands. Start-up decides by it.
extern std::string StatusText;

extern const char* const kConnectingText;  // 系统正在连接数据库，请稍候...

// HKEY_LOCAL_MACHINE\SOFTWARE\Tarvelionix\Daz and its parent.
extern const char* const kParamsParentKey;
extern const char* const kParamsKey;
extern const char* const kParamsSetName;  // the key's last part, shown in a caption

// Four digits per byte, one per two-bit group from the high bits down.
std::string EncodeStoredLogin(const std::string& plain);
// The empty text when the length is not a multiple of four; EConvertError,
// naming the first character that is no decimal digit, otherwise.
std::string DecodeStoredLogin(const std::string& stored);

enum class StoredParam { OdbcName, UserName, Password };

// Reads the key for a reader: false when it is absent (nothing read).
// Otherwise hands over ODBCNAME (trimmed), USERNAME and PASSWORD (trimmed and
// decoded) one by one, each before the next is read. An error stops the
// reading; what was handed over stays with the reader.
bool ReadStoredParams(const std::function<void(StoredParam, const std::string&)>& take);
