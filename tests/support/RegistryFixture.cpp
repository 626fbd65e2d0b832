/*
 * Builds and tears down registry states under HKLM through the Win32 API. The setters write into a
 * key the caller holds open, while the functions that take a path open and close their own. Setup
 * failures go through Check and become exceptions, whereas the lookups turn them into false.
 * Removal clears a link first, then restores access from the top down, then deletes the tree.
 */
#include "tests/support/RegistryFixture.h"

#include <sddl.h>

#include "startup/unGlobal.h"

#include <stdexcept>
#include <vector>

namespace testreg {

namespace {

void Check(LONG rc, const char* what) {
  if (rc != ERROR_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(rc));
}

void OpenUp(const std::string& path) {
  // Grant full access back so the tree can be removed.
  HKEY k;
  // WRITE_DAC is the one right SetKeyDacl leaves in place, so asking for more could fail here. A
  // missing key ends the call quietly.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, WRITE_DAC, &k) != ERROR_SUCCESS) return;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr)) {
    RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd);
    LocalFree(sd);
  }
  RegCloseKey(k);
  // A handle keeps the rights it was opened with, so reading subkeys takes a fresh opening under
  // the new DACL. That is why a parent is opened up before its children.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // RegEnumKeyExA overwrites len with the length of the name found, so it is reset each round.
    DWORD len = sizeof name;
    if (RegEnumKeyExA(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    OpenUp(path + "\\" + name);
  }
  RegCloseKey(k);
}

// The link itself, not what it leads to, is opened and deleted.
void RemoveLink(const char* path) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | DELETE, &k) != ERROR_SUCCESS)
    return;
  DWORD type = 0;
  // An ordinary key has no REG_LINK value and is left for RegDeleteTreeA.
  if (RegQueryValueExA(k, "SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
      type == REG_LINK) {
    using DeleteKeyFn = LONG(WINAPI*)(HANDLE);
    // NtDeleteKey works on the open handle, so no path is resolved again and the link is not
    // followed.
    auto deleteKey = reinterpret_cast<DeleteKeyFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey")));
    if (deleteKey) deleteKey(k);
  }
  RegCloseKey(k);
}

}  // namespace

void RemoveTarvelionix() {
  // Must come first: the later calls open the path normally and would follow a link to its target.
  RemoveLink("SOFTWARE\\Tarvelionix");
  OpenUp("SOFTWARE\\Tarvelionix");
  LONG rc = RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tarvelionix");
  // A missing key counts as success, so this can run before anything was created.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) Check(rc, "RegDeleteTree");
}

HKEY CreateParamsKey() {
  HKEY k;
  // Missing parents are created too, and an existing key is simply opened. The caller must close
  // the handle.
  Check(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tarvelionix\\Daz", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &k, nullptr),
        "RegCreateKeyEx");
  return k;
}

void StoreParams(const std::string& alias, const std::string& storedUser, const std::string& storedPassword) {
  HKEY k = CreateParamsKey();
  SetString(k, "ODBCNAME", alias);
  SetString(k, "USERNAME", storedUser);
  SetString(k, "PASSWORD", storedPassword);
  RegCloseKey(k);
}

void StoreLogin(const std::string& alias, const std::string& user, const std::string& password) {
  StoreParams(alias, EncodeStoredLogin(user), EncodeStoredLogin(password));
}

void SetString(HKEY key, const char* name, const std::string& value, DWORD type) {
  // The terminator is stored as well: "abc" takes 4 bytes, and QueryValue hands back all 4.
  Check(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1)),
        "RegSetValueEx");
}

void SetDword(HKEY key, const char* name, DWORD value) {
  Check(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
        "RegSetValueEx");
}

void SetBinary(HKEY key, const char* name, const std::string& bytes) {
  // No terminator is added here: "abc" takes 3 bytes.
  Check(RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size())),
        "RegSetValueEx");
}

void SetKeyDacl(const char* path, const char* sddl) {
  HKEY k;
  Check(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, WRITE_DAC, &k), "RegOpenKeyEx(WRITE_DAC)");
  // Everyone keeps the right to change the DACL, so that the fixture can give
  // access back; that right alone never satisfies a full-access opening.
  const std::string withRestore = std::string(sddl) + "(A;;WD;;;WD)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(withRestore.c_str(), SDDL_REVISION_1, &sd, nullptr))
    throw std::runtime_error("bad SDDL");
  LONG rc = RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd);
  LocalFree(sd);
  RegCloseKey(k);
  Check(rc, "RegSetKeySecurity");
}

bool QueryValue(const char* path, const char* name, DWORD* type, std::string* data) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  // The first call only asks for the size; when the value is missing, data stays untouched.
  LONG rc = RegQueryValueExA(k, name, nullptr, type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    std::vector<char> buf(size + 1);
    rc = RegQueryValueExA(k, name, nullptr, type, reinterpret_cast<BYTE*>(buf.data()), &size);
    data->assign(buf.data(), size);
  }
  RegCloseKey(k);
  return rc == ERROR_SUCCESS;
}

bool KeyExists(const char* path) {
  HKEY k;
  // False means the opening failed for whatever reason, so a dangling link also counts as absent.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, READ_CONTROL, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

void CreateDanglingLink(const char* path) {
  HKEY k;
  Check(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_VOLATILE | REG_OPTION_CREATE_LINK,
                        KEY_ALL_ACCESS, nullptr, &k, nullptr),
        "RegCreateKeyEx(link)");
  const std::wstring target = L"\\Registry\\Machine\\SOFTWARE\\PaperkindNowhere\\Gone";
  // A link target is stored without its terminator, hence size() and not size() + 1.
  LONG rc = RegSetValueExW(k, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.c_str()),
                           static_cast<DWORD>(target.size() * sizeof(wchar_t)));
  RegCloseKey(k);
  Check(rc, "RegSetValueEx(link)");
}

void CreateVolatileKey(const char* path) {
  HKEY k;
  // The volatile option only takes effect on a newly created key; an existing one is opened
  // unchanged.
  Check(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr),
        "RegCreateKeyEx(volatile)");
  RegCloseKey(k);
}

}  // namespace testreg
