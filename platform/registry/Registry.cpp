/*
 * Opens, reads and writes keys through the ANSI registry functions, with current_ as the one
 * handle that opening, reading and writing share. Both open methods close the held key first, so a
 * failed open leaves none open; after that reads give the empty text and writes throw. KeyExists
 * and CreateKey use a handle of their own and leave current_ as it was.
 */
#include "platform/registry/Registry.h"

#include <vector>

namespace {
// STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS
constexpr REGSAM kReadNoNotify = 0x20009;
}  // namespace

TRegistry::TRegistry() : TRegistry(KEY_ALL_ACCESS) {}

TRegistry::TRegistry(REGSAM access) : access_(access) {}

TRegistry::~TRegistry() { CloseKey(); }

// The open key lies under the old root, so it is closed before the root changes; paths given later
// are resolved against the new one.
void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  root_ = root;
}

bool TRegistry::KeyExists(const std::string& path) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root_, path.c_str(), 0, kReadNoNotify, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& path) {
  CloseKey();
  for (REGSAM access : {REGSAM(KEY_READ), kReadNoNotify, REGSAM(KEY_QUERY_VALUE)}) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root_, path.c_str(), 0, access, &k) == ERROR_SUCCESS) {
      current_ = k;
      return true;
    }
  }
  return false;
}

bool TRegistry::OpenKey(const std::string& path, bool canCreate) {
  CloseKey();
  HKEY k = nullptr;
  LONG rc;
  if (canCreate) {
    rc = RegCreateKeyExA(root_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access_, nullptr,
                         &k, nullptr);
  } else {
    rc = RegOpenKeyExA(root_, path.c_str(), 0, access_, &k);
  }
  if (rc != ERROR_SUCCESS) return false;
  current_ = k;
  return true;
}

bool TRegistry::CreateKey(const std::string& path) {
  HKEY k = nullptr;
  if (RegCreateKeyExA(root_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &k, nullptr) != ERROR_SUCCESS) {
    throw ERegistryException(Format("Failed to create key %s", path.c_str()));
  }
  RegCloseKey(k);
  return true;
}

void TRegistry::CloseKey() {
  if (current_) {
    RegCloseKey(current_);
    current_ = nullptr;
  }
}

std::string TRegistry::ReadString(const std::string& name) {
  DWORD type = 0, size = 0;
  if (!current_ ||
      RegQueryValueExA(current_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      size == 0) {
    return std::string();
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    throw ERegistryException(Format("Invalid data type for '%s'", name.c_str()));
  }
  // The first query passed no buffer and only reported type and size. If the value has grown since
  // then, the second query fails and this throws.
  std::vector<char> buf(size);
  if (RegQueryValueExA(current_, name.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS) {
    throw ERegistryException(Format("Failed to get data for '%s'", name.c_str()));
  }
  // Registry data need not end in a zero byte, so size bounds the scan. The bytes 'a', 'b', 0 give
  // size 3 and the text "ab".
  size_t len = 0;
  while (len < size && buf[len] != '\0') ++len;
  return std::string(buf.data(), len);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  // The size written counts the terminating zero, as REG_SZ requires: "abc" is stored as 4 bytes.
  // Without an open key the same exception is thrown.
  if (!current_ ||
      RegSetValueExA(current_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS) {
    throw ERegistryException(Format("Failed to set data for '%s'", name.c_str()));
  }
}
