/*
 * Creates the data module first and then picks one dialog by the StatusText its connection
 * handlers leave behind. An exception during those creations also leads to the parameters dialog;
 * one that escapes it ends in the last-resort box and exit code 1.
 */
#include "startup/Morvanthelic.h"

#include "correction/frmMorvanthelic.h"
#include "startup/dmLibData.h"
#include "startup/frmDbPara.h"
#include "startup/unGlobal.h"

StartupCreations ProgramCreations() {
  return {
      [] { Application->CreateForm(LibDM); },
      [] { Application->CreateForm(MorvanthelicMain); },
      [] { Application->CreateForm(DbPara); },
  };
}

int RunStartup(const StartupCreations& creations) {
  TApplication app;
  // The creations go through this pointer, so it must be set before they run.
  Application = &app;
  try {
    StatusText.clear();
    Application->Initialize();
    Application->SetTitle("修改报纸变成杂志的问题");
    try {
      creations.dataModule();
      if (StatusText == "OK")
        creations.correctionDialog();
      else
        creations.parametersDialog();
    } catch (...) {
      // Whatever went wrong while connecting or building the dialog, the
      // operator gets the parameters dialog, and nothing of the error.
      creations.parametersDialog();
    }
    Application->Run();
    Application->Finalize();
    return 0;
  } catch (const Exception& e) {
    ShowLastResort(e);
  } catch (const std::exception& e) {
    ShowLastResort(Exception(e.what()));
  } catch (...) {
    ShowLastResort(Exception("Unknown exception"));
  }
  // Reached only after one of the outer handlers; a normal run finalizes and returns 0 above.
  Application->Finalize();
  return 1;
}
