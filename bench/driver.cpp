// Starts the tool or the floor under the same conditions and times them with
// QueryPerformanceCounter, for bench/run.sh. Results go to stdout as
// "key=value" lines, everything else to stderr.
//
//   bench_driver.exe login DSN USER PASSWORD
//       stores the tool's connection parameters in its registry key
//   bench_driver.exe start CLASS PROGRAM [ARGS...]
//       start-up: process start until a window of CLASS is visible; then
//       the program is ended
//   bench_driver.exe run HOLD_MS CLASS PROGRAM [ARGS...]
//       start-up as above, then a click on "确认改正" until the box
//       "提示信息" shows; the box stays HOLD_MS (for the caller to read the
//       peak memory and the CPU time), is confirmed, and the exit is waited
//       for
//   bench_driver.exe keep
//       holds the prefix's desktop until killed, so that no timed start
//       pays for bringing it up
//
// Printed: startup and run (seconds); for run also exit (the exit code) and
// ending (seconds from the confirmation to the exit).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "startup/unGlobal.h"

namespace {

LARGE_INTEGER frequency;

double Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_driver: %s\n", what.c_str());
  std::exit(1);
}

// A visible top-level window of the process; nullptr when there is none.
HWND TopWindow(DWORD pid, const char* cls, const char* caption) {
  for (HWND h = FindWindowExA(nullptr, nullptr, cls, caption); h; h = FindWindowExA(nullptr, h, cls, caption)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(h, &owner);
    if (owner == pid && IsWindowVisible(h)) return h;
  }
  return nullptr;
}

HWND ChildWithText(HWND parent, const char* text) {
  struct Search {
    const char* text;
    HWND found;
  } search{text, nullptr};
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM lp) CALLBACK -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        char buf[64] = "";
        GetWindowTextA(h, buf, sizeof buf);
        if (std::strcmp(buf, s->text) != 0) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class Child {
 public:
  Child(int argc, char** argv) {
    std::string cmd;
    for (int i = 0; i < argc; ++i) {
      if (i) cmd += ' ';
      cmd += '"' + std::string(argv[i]) + '"';
    }
    // The child's diagnostics reach the caller's log, not the results.
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    started_ = Now();
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_))
      Die("cannot start " + cmd);
  }
  ~Child() {
    if (Running()) {
      TerminateProcess(pi_.hProcess, 99);
      WaitForSingleObject(pi_.hProcess, 10000);
    }
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }

  double Started() const { return started_; }
  bool Running() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

  // Each look is a call to the wineserver, which the child's own calls go
  // through too: a start-up is looked at every millisecond, a run of
  // seconds every few.
  HWND Await(const char* cls, const char* caption, double seconds, DWORD every) {
    const double until = Now() + seconds;
    for (;;) {
      if (HWND h = TopWindow(pi_.dwProcessId, cls, caption)) return h;
      if (!Running()) Die(std::string("the program ended before showing ") + (caption ? caption : cls));
      if (Now() > until) Die(std::string("no window ") + (caption ? caption : cls) + " in time");
      Sleep(every);
    }
  }

  int WaitExit() {
    if (WaitForSingleObject(pi_.hProcess, 60000) != WAIT_OBJECT_0) Die("the program did not exit");
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  PROCESS_INFORMATION pi_{};
  double started_ = 0;
};

int Login(int argc, char** argv) {
  if (argc != 3) Die("usage: login DSN USER PASSWORD");
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kParamsKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    Die("cannot create the parameters key");
  const std::string values[][2] = {
      {"ODBCNAME", argv[0]}, {"USERNAME", EncodeStoredLogin(argv[1])}, {"PASSWORD", EncodeStoredLogin(argv[2])}};
  for (const auto& v : values)
    if (RegSetValueExA(key, v[0].c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v[1].c_str()),
                       static_cast<DWORD>(v[1].size() + 1)) != ERROR_SUCCESS)
      Die("cannot write " + v[0]);
  RegCloseKey(key);
  return 0;
}

int Start(int argc, char** argv) {
  if (argc < 2) Die("usage: start CLASS PROGRAM [ARGS...]");
  Child child(argc - 1, argv + 1);
  child.Await(argv[0], nullptr, 120, 1);
  std::printf("startup=%.6f\n", Now() - child.Started());
  // Ended rather than closed: without a window manager, taking the window
  // down would cost seconds that nothing here measures.
  return 0;
}

int Run(int argc, char** argv) {
  if (argc < 3) Die("usage: run HOLD_MS CLASS PROGRAM [ARGS...]");
  const DWORD hold = static_cast<DWORD>(std::atoi(argv[0]));
  Child child(argc - 2, argv + 2);
  HWND window = child.Await(argv[1], nullptr, 120, 1);
  std::printf("startup=%.6f\n", Now() - child.Started());
  std::fflush(stdout);
  HWND button = ChildWithText(window, "确认改正");
  if (!button) Die("no button 确认改正");
  // Both programs get the same time to finish painting before the click;
  // the caller reads the CPU time meanwhile.
  Sleep(500);
  const double clicked = Now();
  PostMessageA(button, BM_CLICK, 0, 0);
  HWND box = child.Await("#32770", "提示信息", 3600, 5);
  std::printf("run=%.6f\n", Now() - clicked);
  std::fflush(stdout);
  Sleep(hold);
  const double confirmed = Now();
  PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  const int code = child.WaitExit();
  std::printf("exit=%d\nending=%.6f\n", code, Now() - confirmed);
  return 0;
}

int Keep() {
  CreateWindowExA(0, "STATIC", "bench keeper", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QueryPerformanceFrequency(&frequency);
  if (argc < 2) Die("usage: bench_driver.exe login|start|run|keep ...");
  // The desktop comes up before any clock starts.
  GetDesktopWindow();
  const std::string what = argv[1];
  if (what == "keep") return Keep();
  if (what == "login") return Login(argc - 2, argv + 2);
  if (what == "start") return Start(argc - 2, argv + 2);
  if (what == "run") return Run(argc - 2, argv + 2);
  Die("unknown command " + what);
}
