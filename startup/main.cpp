// The program's entry point. It reads no command line and no environment.
#include <windows.h>

#include "startup/Morvanthelic.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunStartup(ProgramCreations()); }
