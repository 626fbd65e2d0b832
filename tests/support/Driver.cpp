/*
 * Starts the program as a separate process and works on it from outside, through window handles,
 * messages and simulated input. Windows are found by enumerating them and comparing process id,
 * class and text; waits repeat such a lookup until it succeeds, time runs out or, for windows, the
 * program exits. Keys are posted to the focused control, while clicks go through the system's
 * input and so depend on what lies on the screen. Screenshots copy the whole screen into memory
 * for pixel checks.
 */
#include "tests/support/Driver.h"

#include <cstdio>
#include <stdexcept>

#ifndef PAPERKIND_PROGRAM
#error "PAPERKIND_PROGRAM must name the program under test"
#endif

namespace driver {

namespace {

// A path without a drive letter is placed on Z:, which Wine maps to the Unix root by default:
// "/opt/a.exe" becomes "Z:\opt\a.exe", while "C:/t/a.exe" only has its slashes turned.
std::string UnixToWindows(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p.size() > 1 && p[1] == ':' ? p : "Z:" + p;
}

}  // namespace

std::string ProgramPath() { return UnixToWindows(PAPERKIND_PROGRAM); }

std::string SettingsPath() {
  std::string p = ProgramPath();
  // Drops the last four characters, so the program's name must end in a three-letter extension:
  // "a.exe" gives "a.ini".
  return p.substr(0, p.size() - 4) + ".ini";
}

void WriteSettings(const std::string& user, const std::string& password) {
  const std::string path = SettingsPath();
  // The path has to be a full one; for a bare file name Windows would write into its own directory
  // instead.
  WritePrivateProfileStringA("LibDB", "USER NAME", user.c_str(), path.c_str());
  WritePrivateProfileStringA("LibDB", "PASSWORD", password.c_str(), path.c_str());
}

void RemoveSettings() { DeleteFileA(SettingsPath().c_str()); }

Program::Program() {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  // The quotes keep a path with spaces together as one argument. CreateProcess wants a writable
  // command line, hence the local string and &cmd[0].
  std::string cmd = "\"" + ProgramPath() + "\"";
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_))
    throw std::runtime_error("cannot start " + ProgramPath());
  // Returns once the program waits for input, or after 5 s; its windows may still be missing then,
  // so tests go on to wait for the one they need.
  WaitForInputIdle(pi_.hProcess, 5000);
}

Program::~Program() {
  if (Running()) Kill();
  CloseHandle(pi_.hThread);
  CloseHandle(pi_.hProcess);
}

bool Program::Running() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

int Program::WaitExit(DWORD ms) {
  if (WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(pi_.hProcess, &code);
  return static_cast<int>(code);
}

void Program::Kill() {
  // 99 becomes the exit code, so WaitExit after a Kill returns 99. Termination is asynchronous,
  // hence the wait that follows.
  TerminateProcess(pi_.hProcess, 99);
  WaitForSingleObject(pi_.hProcess, 5000);
}

std::vector<HWND> Program::TopWindows() const {
  struct Ctx {
    DWORD pid;
    std::vector<HWND> found;
  } ctx{pi_.dwProcessId, {}};
  EnumWindows(
      [](HWND h, LPARAM lp) CALLBACK -> BOOL {
        auto* c = reinterpret_cast<Ctx*>(lp);
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (pid == c->pid && IsWindowVisible(h)) c->found.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

HWND Program::FindWindow(const std::string& cls, const std::string& caption) const {
  for (HWND h : TopWindows())
    if (ClassOf(h) == cls && (caption.empty() || WindowText(h) == caption)) return h;
  return nullptr;
}

// fn is tried before the clock is checked, so it runs at least once even with ms 0. The unsigned
// subtraction survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
bool Program::WaitFor(const std::function<bool()>& fn, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (fn()) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(10);
  }
}

HWND Program::WaitWindow(const std::string& cls, const std::string& caption, DWORD ms) {
  HWND found = nullptr;
  // Stops early when the program has exited, so a crash gives nullptr at once instead of after the
  // full time.
  WaitFor([&] { return (found = FindWindow(cls, caption)) != nullptr || !Running(); }, ms);
  return found;
}

HWND Program::WaitMessageBox(const std::string& caption, DWORD ms) { return WaitWindow("#32770", caption, ms); }

std::string Program::MessageBoxText(HWND box) {
  HWND text = GetDlgItem(box, 0xFFFF);
  return text ? WindowText(text) : std::string();
}

// The click is posted, not sent, so the caller does not block while the box closes. A box without
// an OK button gets the command itself.
void Program::ConfirmMessageBox(HWND box) {
  HWND ok = GetDlgItem(box, IDOK);
  if (ok)
    PostMessageA(ok, BM_CLICK, 0, 0);
  else
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// GetWindowText cannot read a control in another process, so WM_GETTEXT is sent directly. The time
// limit keeps a hung program from hanging the test; n is the length copied, at most 4095 here.
std::string WindowText(HWND h) {
  char buf[4096] = "";
  DWORD_PTR n = 0;
  SendMessageTimeoutA(h, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, &n);
  return std::string(buf, n);
}

std::string ClassOf(HWND h) {
  char buf[256] = "";
  GetClassNameA(h, buf, sizeof buf);
  return buf;
}

std::vector<HWND> Children(HWND parent, const std::string& cls) {
  struct Ctx {
    std::string cls;
    std::vector<HWND> found;
  } ctx{cls, {}};
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM lp) CALLBACK -> BOOL {
        auto* c = reinterpret_cast<Ctx*>(lp);
        if (ClassOf(h) == c->cls) c->found.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

HWND FindChild(HWND parent, const std::string& cls, const std::string& text) {
  for (HWND h : Children(parent, cls))
    if (text.empty() || WindowText(h) == text) return h;
  return nullptr;
}

// GetFocus sees the calling thread's own queue, so the focus is asked of the thread that owns top.
// The result may be nullptr when no window there has it.
HWND FocusOf(HWND top) {
  GUITHREADINFO gi{};
  gi.cbSize = sizeof gi;
  DWORD tid = GetWindowThreadProcessId(top, nullptr);
  if (!GetGUIThreadInfo(tid, &gi)) return nullptr;
  return gi.hwndFocus;
}

void TypeKey(HWND top, UINT vk, bool shift) {
  HWND target = FocusOf(top);
  if (!target) target = top;
  UINT scan = MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
  if (shift) {
    // The program reads the shift state of its own input queue.
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = VK_SHIFT;
    SendInput(1, &in, sizeof in);
  }
  // The low word is the repeat count, the scan code starts at bit 16, and bits 30 and 31 mark a
  // release. Tab with scan code 0x0F gives 0x000F0001 down and 0xC00F0001 up.
  PostMessageA(target, WM_KEYDOWN, vk, 1 | (scan << 16));
  PostMessageA(target, WM_KEYUP, vk, 1 | (scan << 16) | (3u << 30));
  if (shift) {
    // The posted keys are handled later, when the program reads its queue, so shift stays down a
    // while longer for it to be seen.
    Sleep(200);
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = VK_SHIFT;
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
  }
}

RECT ScreenRect(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

RECT ClientScreenRect(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  POINT p{0, 0};
  ClientToScreen(h, &p);
  // GetClientRect starts at 0,0, so the rectangle is moved by the screen position of the client
  // area's corner.
  OffsetRect(&r, p.x, p.y);
  return r;
}

void Click(HWND h) {
  RECT r = ScreenRect(h);
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  SetCursorPos(x, y);
  INPUT in[2]{};
  for (INPUT& i : in) {
    i.type = INPUT_MOUSE;
    // Absolute mouse input spans 0 to 65535 across the primary screen: x = 960 on a width of 1920
    // becomes 960 * 65535 / 1919 = 32784.
    i.mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    i.mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
  }
  in[0].mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP;
  // Press and release go out separately with a pause between them, so the button is down for a
  // noticeable time.
  SendInput(1, &in[0], sizeof(INPUT));
  Sleep(50);
  SendInput(1, &in[1], sizeof(INPUT));
}

Shot Screenshot() {
  Shot s;
  HDC screen = GetDC(nullptr);
  s.width = GetSystemMetrics(SM_CXSCREEN);
  s.height = GetSystemMetrics(SM_CYSCREEN);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = s.width;
  // A negative height stores the top row first, which is the order Shot::At indexes.
  bi.bmiHeader.biHeight = -s.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, s.width, s.height, screen, 0, 0, SRCCOPY);
  // GDI may batch drawing calls, so the copy must be finished before the bits are read directly.
  GdiFlush();
  const unsigned* p = static_cast<const unsigned*>(bits);
  s.pixels.assign(p, p + static_cast<size_t>(s.width) * s.height);
  // The top byte of a 32-bit pixel is not colour; clearing it lets pixels be compared as plain
  // 0x00RRGGBB values.
  for (unsigned& px : s.pixels) px &= 0xFFFFFF;
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return s;
}

// Four bytes per pixel need no row padding, so the pixels are written as they lie in memory. A
// file that cannot be opened is skipped silently.
void Shot::SaveBmp(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  BITMAPFILEHEADER fh{};
  BITMAPINFOHEADER ih{};
  ih.biSize = sizeof ih;
  ih.biWidth = width;
  ih.biHeight = -height;
  ih.biPlanes = 1;
  ih.biBitCount = 32;
  const DWORD bytes = static_cast<DWORD>(pixels.size() * 4);
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = fh.bfOffBits + bytes;
  std::fwrite(&fh, sizeof fh, 1, f);
  std::fwrite(&ih, sizeof ih, 1, f);
  std::fwrite(pixels.data(), 4, pixels.size(), f);
  std::fclose(f);
}

std::string ArtifactsDir() {
  char buf[MAX_PATH] = "";
  if (!GetEnvironmentVariableA("PAPERKIND_ARTIFACTS", buf, MAX_PATH)) return std::string();
  return UnixToWindows(buf);
}

}  // namespace driver
