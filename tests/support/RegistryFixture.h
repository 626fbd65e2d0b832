// Puts the parameter key of the test prefix's real registry into a known
// state for each test, and takes it away again afterwards.
#pragma once

#include <windows.h>

#include <string>

namespace testreg {

// Removes HKLM\SOFTWARE\Tarvelionix with everything below it, first giving
// back any access a test took away; a link left in its place goes too.
void RemoveTarvelionix();
// Creates the key (and its parent) and returns it open with full access.
HKEY CreateParamsKey();
// The three values as they would be found in the key, REG_SZ.
void StoreParams(const std::string& alias, const std::string& storedUser, const std::string& storedPassword);
// The same with the login stored in its encoding.
void StoreLogin(const std::string& alias, const std::string& user, const std::string& password);
void SetString(HKEY key, const char* name, const std::string& value, DWORD type = REG_SZ);
void SetDword(HKEY key, const char* name, DWORD value);
void SetBinary(HKEY key, const char* name, const std::string& bytes);
// Applies an SDDL DACL to a key below HKLM (plus the right to change it back).
void SetKeyDacl(const char* path, const char* sddl);
// The value as stored, with its type; false when missing.
bool QueryValue(const char* path, const char* name, DWORD* type, std::string* data);
bool KeyExists(const char* path);

// A key below HKLM that every opening finds missing and that cannot be
// created: a link to a place under a key that does not exist. Wine checks no
// right on the parent when a key is made, so this is how the test prefix
// refuses a key.
void CreateDanglingLink(const char* path);
// A key that is kept only as long as the registry server runs; no lasting
// key can be made below it.
void CreateVolatileKey(const char* path);

}  // namespace testreg
