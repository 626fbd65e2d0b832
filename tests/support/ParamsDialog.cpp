/*
 * Finds the dialog's controls from outside the process and performs the operator's steps on them.
 * A test usually awaits the dialog, reveals the group box, fills the fields and then checks focus,
 * message boxes or the stored values. The handles are gathered once into Windows and serve the
 * later steps, so they hold for that one dialog. Icons are judged from a screenshot, so the box
 * must be uncovered on the screen.
 */
#include "tests/support/ParamsDialog.h"

#include <algorithm>
#include <vector>

#include "tests/support/RegistryFixture.h"

namespace paramsdlg {

const char* const kTitle = "修改报纸变成杂志的问题";
const char* const kCaption = "设置数据库【Daz】连接参数";
const char* const kExitCaption = "取消";
const char* const kModCaption = "修改数据库连接参数";
const char* const kSaveCaption = "保存数据库连接参数";
const char* const kKey = "SOFTWARE\\Tarvelionix\\Daz";
const char* const kParentKey = "SOFTWARE\\Tarvelionix";

using driver::Program;

Windows Find(HWND dialog) {
  Windows w;
  w.self = dialog;
  w.exit = driver::FindChild(dialog, "TButton", kExitCaption);
  w.mod = driver::FindChild(dialog, "TButton", kModCaption);
  w.save = driver::FindChild(dialog, "TButton", kSaveCaption);
  // Child enumeration includes hidden windows, so the group box is found here even before Reveal
  // makes it visible.
  w.box = driver::FindChild(dialog, "TGroupBox");
  std::vector<HWND> edits = driver::Children(dialog, "TEdit");
  // The edits carry no caption to tell them apart, so their height on the screen decides which is
  // which. With any count but three the fields stay nullptr.
  std::sort(edits.begin(), edits.end(),
            [](HWND a, HWND b) { return driver::ScreenRect(a).top < driver::ScreenRect(b).top; });
  if (edits.size() == 3) {
    w.odbc = edits[0];
    w.user = edits[1];
    w.pass = edits[2];
  }
  return w;
}

// sawBox is set to true but never reset, so the caller must start it at false. Boxes are noticed
// only if they are up during a poll. nullptr means the time ran out or the program exited.
HWND Await(Program& p, const std::string& cls, bool* sawBox) {
  HWND found = nullptr;
  Program::WaitFor([&] {
    for (HWND h : p.TopWindows()) {
      const std::string c = driver::ClassOf(h);
      if (c == "#32770" && sawBox) *sawBox = true;
      if (c == cls) found = h;
    }
    return found != nullptr || !p.Running();
  });
  return found;
}

Windows AwaitDialog(Program& p, bool* sawBox) {
  HWND dlg = Await(p, "TDbPara", sawBox);
  return dlg ? Find(dlg) : Windows{};
}

// Replaces the whole text by message, without focus or key events, and gives up after 5 s or on a
// hung program.
void SetText(HWND h, const std::string& text) {
  DWORD_PTR r = 0;
  SendMessageTimeoutA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &r);
}

void Fill(const Windows& w, const std::string& alias, const std::string& user, const std::string& password) {
  SetText(w.odbc, alias);
  SetText(w.user, user);
  SetText(w.pass, password);
}

bool Reveal(const Windows& w) {
  driver::Click(w.mod);
  return Program::WaitFor([&] { return IsWindowVisible(w.box) != FALSE; }, 5000);
}

bool WaitFocus(HWND top, HWND expected, DWORD ms) {
  return Program::WaitFor([&] { return driver::FocusOf(top) == expected; }, ms);
}

namespace {
// Finds the static control with the icon style and counts strongly red and strongly blue pixels in
// its rectangle. More than a fifth must be of one colour and none of the other: a 32 by 32 icon
// has 1024 pixels, so 205 red ones are enough (1025 > 1024).
BoxIcon IconShown(HWND box) {
  HWND icon = nullptr;
  for (HWND h : driver::Children(box, "Static"))
    if ((GetWindowLongA(h, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) icon = h;
  if (!icon) return BoxIcon::None;
  const RECT r = driver::ScreenRect(icon);
  const driver::Shot shot = driver::Screenshot();
  int red = 0, blue = 0, all = 0;
  // Clipped to the screen, since a box partly outside it would index past the screenshot.
  for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, shot.height); ++y)
    for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, shot.width); ++x) {
      const unsigned px = shot.At(x, y);
      const int R = (px >> 16) & 0xFF, G = (px >> 8) & 0xFF, B = px & 0xFF;
      ++all;
      if (R > 150 && G < 100 && B < 100) ++red;
      if (B > 150 && R < 120) ++blue;
    }
  if (red * 5 > all && blue == 0) return BoxIcon::Stop;
  if (blue * 5 > all && red == 0) return BoxIcon::Information;
  return BoxIcon::None;
}
}  // namespace

BoxIcon IconOf(HWND box) {
  // The box may not be painted yet when it is first seen.
  BoxIcon icon = BoxIcon::None;
  // Each try takes a new screenshot. A box without a recognised icon therefore costs the full 3 s
  // before None is returned.
  Program::WaitFor([&] { return (icon = IconShown(box)) != BoxIcon::None; }, 3000);
  return icon;
}

// Without a zero byte, find gives npos and the whole data is returned.
std::string StoredString::Text() const { return data.substr(0, data.find('\0')); }

StoredString Query(const char* name, const char* path) {
  StoredString s;
  s.present = testreg::QueryValue(path ? path : kKey, name, &s.type, &s.data);
  return s;
}

}  // namespace paramsdlg
