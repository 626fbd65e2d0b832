#include "startup/dmLibData.h"

#include "startup/frmFlash.h"
#include "startup/unGlobal.h"

TLibDM* LibDM = nullptr;

namespace {
// The splash window, from just before the connection opens to just after.
TFlash* Flash = nullptr;

std::string ProfileString(const std::string& file, const char* entry) {
  char buf[1024] = "";
  GetPrivateProfileStringA("LibDB", entry, "", buf, sizeof buf, file.c_str());
  return buf;
}
}  // namespace

std::string DefaultLoginFile() {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string file = path;
  size_t dot = file.find_last_of('.');
  size_t slash = file.find_last_of("\\/");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) file.erase(dot);
  return file + ".ini";
}

void TLibDM::RegisterHandlers() {
  Handler("LibDBBeforeConnect", &TLibDM::LibDBBeforeConnect);
  Handler("LibDBAfterConnect", &TLibDM::LibDBAfterConnect);
}

void TLibDM::DescriptionRead() {
  // The stored parameter lines carry no login; the installation's default
  // goes in before the connection opens.
  const std::string file = DefaultLoginFile();
  LibDB->Params().Clear();
  LibDB->Params().Add("USER NAME=" + ProfileString(file, "USER NAME"));
  LibDB->Params().Add("PASSWORD=" + ProfileString(file, "PASSWORD"));
}

void TLibDM::BindFields() { Bind(LibDB, "LibDB"); }

void TLibDM::LibDBBeforeConnect(TComponent* /*Sender*/) {
  // Each value goes into the connection as it is handed over; when the key
  // is absent the alias and the default login stay.
  ReadStoredParams([this](StoredParam p, const std::string& v) {
    switch (p) {
      case StoredParam::OdbcName:
        LibDB->SetAliasName(v);
        break;
      case StoredParam::UserName:
        LibDB->Params().Clear();
        LibDB->Params().Add("USER NAME=" + v);
        break;
      case StoredParam::Password:
        LibDB->Params().Add("PASSWORD=" + v);
        break;
    }
  });
  StatusText = kConnectingText;
  // The splash copies StatusText as it is made, so it comes after it.
  Flash = nullptr;
  Flash = new TFlash(this);
  Flash->Construct();
  Flash->Show();
  // No message loop runs yet: this paint is what puts it on the screen
  // before the open holds the thread.
  Flash->Repaint();
}

void TLibDM::LibDBAfterConnect(TComponent* /*Sender*/) {
  delete Flash;
  Flash = nullptr;
  StatusText = "OK";
}
