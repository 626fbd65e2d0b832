// The registry class over the ANSI registry functions. One object holds at
// most one open key; releasing the object closes it, on every path.
#pragma once

#include <windows.h>

#include <string>

#include "platform/rtl/SysUtils.h"

DECLARE_EXCEPTION(ERegistryException, Exception);

class TRegistry {
 public:
  TRegistry();  // root HKEY_CURRENT_USER, access KEY_ALL_ACCESS
  explicit TRegistry(REGSAM access);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return root_; }
  void SetRootKey(HKEY root);
  HKEY CurrentKey() const { return current_; }
  REGSAM Access() const { return access_; }

  // True when the path opens for reading; a key that exists but refuses that
  // access counts as absent. Raises nothing.
  bool KeyExists(const std::string& path);
  // Tries KEY_READ, then the reduced read access, then KEY_QUERY_VALUE.
  bool OpenKeyReadOnly(const std::string& path);
  // With canCreate the key is made when missing; the object's access is asked.
  bool OpenKey(const std::string& path, bool canCreate);
  // Creates (or opens) the key and closes it again; raises on failure.
  bool CreateKey(const std::string& path);
  void CloseKey();

  // REG_SZ and REG_EXPAND_SZ (unexpanded) up to the first zero byte; the
  // empty text for a missing or empty value.
  std::string ReadString(const std::string& name);
  void WriteString(const std::string& name, const std::string& value);

 private:
  HKEY root_ = HKEY_CURRENT_USER;
  HKEY current_ = nullptr;
  REGSAM access_;
};
