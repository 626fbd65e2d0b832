// The connection-parameters dialog of the running program, as its tests see
// it: its windows found by class and caption, the stored parameters put in
// place, and the operator's steps on it.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/Driver.h"

namespace paramsdlg {

extern const char* const kTitle;    // the application's, on its error boxes
extern const char* const kCaption;  // the dialog's title bar
extern const char* const kExitCaption;
extern const char* const kModCaption;
extern const char* const kSaveCaption;
extern const char* const kKey;
extern const char* const kParentKey;

struct Windows {
  HWND self = nullptr;
  HWND exit = nullptr, mod = nullptr, save = nullptr;
  HWND box = nullptr;                                // the group box
  HWND odbc = nullptr, user = nullptr, pass = nullptr;  // top to bottom
};
Windows Find(HWND dialog);

// Waits for a visible top-level window of the class while the program runs,
// noting whether a message box came up on the way.
HWND Await(driver::Program& p, const std::string& cls, bool* sawBox = nullptr);
// The dialog of a start that failed to connect; all windows empty when it
// did not come.
Windows AwaitDialog(driver::Program& p, bool* sawBox = nullptr);

void SetText(HWND h, const std::string& text);
// Fills the three fields as the operator would type them.
void Fill(const Windows& w, const std::string& alias, const std::string& user, const std::string& password);
// Presses "修改数据库连接参数" with the mouse and waits for the group box.
bool Reveal(const Windows& w);
bool WaitFocus(HWND top, HWND expected, DWORD ms = 5000);

// A message box's icon, told by its colours on the screen: the stop icon is
// red, the information icon blue.
enum class BoxIcon { None, Stop, Information };
BoxIcon IconOf(HWND box);

// A value of the parameter key (or of path) as stored; present is false when
// it is missing.
struct StoredString {
  bool present = false;
  DWORD type = 0;
  std::string data;  // as stored, the terminating zero byte included
  std::string Text() const;  // up to the first zero byte
};
StoredString Query(const char* name, const char* path = nullptr);

}  // namespace paramsdlg
