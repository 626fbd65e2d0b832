// The start-up sequence: the connection, then the one dialog of the run.
#pragma once

#include <functional>

#include "platform/gui/Forms.h"

// The three creations of start-up, each into its reference through the
// application object.
struct StartupCreations {
  std::function<void()> dataModule;
  std::function<void()> correctionDialog;
  std::function<void()> parametersDialog;
};

// The program's own: TLibDM, TMorvanthelicMain and TDbPara.
StartupCreations ProgramCreations();

// Runs start-up, the message loop and the end of the program on the
// application object; returns the exit code.
int RunStartup(const StartupCreations& creations);
