#include "platform/data/Session.h"
#include "platform/gui/Forms.h"

#include <objbase.h>

#include <algorithm>

#include "platform/data/Database.h"
#include "platform/data/Odbc.h"

namespace {

bool comStarted = false;

}  // namespace

TSession* Session() {
  static TSession session;
  return &session;
}

TDatabase* TSession::FindDatabase(const std::string& name) const {
  for (TDatabase* db : databases_)
    if (odbc::SameName(db->DatabaseName(), name)) return db;
  return nullptr;
}

void TSession::AddDatabase(TDatabase* db) { databases_.push_back(db); }

void TSession::RemoveDatabase(TDatabase* db) {
  databases_.erase(std::remove(databases_.begin(), databases_.end(), db), databases_.end());
}

void DataAccessInitialize() {
  // S_FALSE (already initialised on this thread) still wants its
  // CoUninitialize; a thread in another apartment mode is left alone.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  comStarted = SUCCEEDED(hr);
}

void DataAccessFinalize() {
  TSession* s = Session();
  // Close() always takes the database off the list.
  while (s->DatabaseCount() > 0) s->Databases(s->DatabaseCount() - 1)->Close();
  odbc::FreeEnvironment();
  if (comStarted) {
    CoUninitialize();
    comStarted = false;
  }
}

namespace {
// The layer starts and ends with the application, after the class library's
// own COM support and before it in reverse.
[[maybe_unused]] const bool hooked = (TApplication::AddInitProc(DataAccessInitialize, DataAccessFinalize), true);
}  // namespace
