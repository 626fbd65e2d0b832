/*
 * Holds the start-up status and turns stored parameters into plain ones. ReadStoredParams reads
 * the registry, trims each text, decodes the two login values and passes each to the caller's
 * function; EncodeStoredLogin is the inverse used for writing.
 */
#include "startup/unGlobal.h"

#include "platform/registry/Registry.h"
#include "platform/rtl/SysUtils.h"

std::string StatusText;

const char* const kConnectingText = "系统正在连接数据库，请稍候...";
const char* const kParamsParentKey = "SOFTWARE\\Tarvelionix";
const char* const kParamsKey = "SOFTWARE\\Tarvelionix\\Daz";
const char* const kParamsSetName = "Daz";

namespace {
// Two-bit value v is stored as the digit '1' + 2v; the inverse is (d - 1) / 2.
constexpr char kDigitOf[4] = {'1', '3', '5', '7'};
}  // namespace

std::string EncodeStoredLogin(const std::string& plain) {
  std::string out;
  out.reserve(plain.size() * 4);
  for (unsigned char b : plain) {
    // For example 'a' is 0x61, with the groups 1, 2, 0, 1, and is stored as "3513".
    out += kDigitOf[b >> 6];
    out += kDigitOf[(b >> 4) & 3];
    out += kDigitOf[(b >> 2) & 3];
    out += kDigitOf[b & 3];
  }
  return out;
}

std::string DecodeStoredLogin(const std::string& stored) {
  if (stored.size() % 4 != 0) return std::string();
  std::string out;
  out.reserve(stored.size() / 4);
  for (size_t i = 0; i < stored.size(); i += 4) {
    int acc = 0;
    for (size_t j = i; j < i + 4; ++j) {
      int digit = StrToInt(std::string(1, stored[j]));
      // Each digit appends two bits: "1357" gives 0, 1, 2, 3 and so 0x1B. StrToInt throws on a
      // non-digit, which drops the bytes decoded so far.
      acc = acc * 4 + (digit - 1) / 2;
    }
    out += static_cast<char>(acc & 0xFF);
  }
  return out;
}

bool ReadStoredParams(const std::function<void(StoredParam, const std::string&)>& take) {
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  if (!reg.KeyExists(kParamsKey)) return false;
  reg.OpenKeyReadOnly(kParamsKey);
  take(StoredParam::OdbcName, Trim(reg.ReadString("ODBCNAME")));
  take(StoredParam::UserName, DecodeStoredLogin(Trim(reg.ReadString("USERNAME"))));
  take(StoredParam::Password, DecodeStoredLogin(Trim(reg.ReadString("PASSWORD"))));
  return true;
}
