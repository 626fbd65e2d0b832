// Drives the real program from a test: starts it, finds its windows, reads
// what they show, types and clicks, confirms message boxes, reads the exit
// code. Windows are found by class and caption, as a person would see them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace driver {

// The program under test, as a Windows path.
std::string ProgramPath();
// The settings file beside it.
std::string SettingsPath();
void WriteSettings(const std::string& user, const std::string& password);
void RemoveSettings();

class Program {
 public:
  Program();  // starts it
  ~Program();  // ends it if still running
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  DWORD Pid() const { return pi_.dwProcessId; }
  bool Running() const;
  // Waits for the exit; -1 when it is still running after the time.
  int WaitExit(DWORD ms = 15000);
  void Kill();

  // A visible top-level window of the program, of the class and (when
  // given) with the caption, waited for up to ms.
  HWND WaitWindow(const std::string& cls, const std::string& caption = "", DWORD ms = 15000);
  // The same without waiting; nullptr when there is none.
  HWND FindWindow(const std::string& cls, const std::string& caption = "") const;
  std::vector<HWND> TopWindows() const;  // visible ones

  // Message boxes: the "#32770" window with the caption.
  HWND WaitMessageBox(const std::string& caption, DWORD ms = 15000);
  static std::string MessageBoxText(HWND box);
  static void ConfirmMessageBox(HWND box);

  // Waits until fn is true, polling; false when the time ran out.
  static bool WaitFor(const std::function<bool()>& fn, DWORD ms = 15000);

 private:
  PROCESS_INFORMATION pi_{};
};

std::string WindowText(HWND h);
std::string ClassOf(HWND h);
// The child (at any depth) of the class with the text; nullptr when none.
HWND FindChild(HWND parent, const std::string& cls, const std::string& text = "");
std::vector<HWND> Children(HWND parent, const std::string& cls);
// The window with the keyboard focus in the program's window thread.
HWND FocusOf(HWND top);
// A key typed to the focused control: down, the character where it makes
// one, up — as the keyboard would post them.
void TypeKey(HWND top, UINT vk, bool shift = false);
// A real mouse click at the middle of the window (refused by a disabled
// window like a person's click).
void Click(HWND h);
// Rectangle on the screen.
RECT ScreenRect(HWND h);
RECT ClientScreenRect(HWND h);

// The screen as pixels (0x00RRGGBB), and a copy saved as a BMP file.
struct Shot {
  int width = 0, height = 0;
  std::vector<unsigned> pixels;
  unsigned At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  void SaveBmp(const std::string& path) const;
};
Shot Screenshot();
// Where test artefacts go (a Windows path); empty when not set.
std::string ArtifactsDir();

}  // namespace driver
