// The library data module: the one database connection, LibDB.
#pragma once

#include "platform/data/DBTables.h"
#include "platform/gui/Forms.h"

class TFlash;

class TLibDM : public TDataModule {
 public:
  using TDataModule::TDataModule;
  const char* ClassName() const override { return "TLibDM"; }

  TDatabase* LibDB = nullptr;

  void LibDBBeforeConnect(TComponent* Sender);
  void LibDBAfterConnect(TComponent* Sender);

 protected:
  const char* DescriptionName() const override { return "TLibDM"; }
  void RegisterHandlers() override;
  void DescriptionRead() override;
  void BindFields() override;
};

extern TLibDM* LibDM;

// The installation's default login, used when the registry key is absent:
// the settings file beside the program (its base name, ".ini"), section
// [LibDB], entries "USER NAME" and "PASSWORD"; missing entries are empty.
std::string DefaultLoginFile();
