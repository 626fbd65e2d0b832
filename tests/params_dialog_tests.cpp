// The connection-parameters dialog through the real program, on starts that
// fail to connect: what it shows of the stored parameters, its keys, its
// growing, and how it looks on a desktop that draws frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "startup/unGlobal.h"
#include "tests/support/Driver.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ParamsDialog.h"
#include "tests/support/RegistryFixture.h"

namespace {

using driver::Program;
using paramsdlg::Windows;

class ParamsDialogTest : public ProgramFixture {};

LRESULT PasswordChar(HWND edit) { return SendMessageA(edit, EM_GETPASSWORDCHAR, 0, 0); }

void ExpectFields(const Windows& w, const std::string& alias, const std::string& user, const std::string& password) {
  EXPECT_EQ(driver::WindowText(w.odbc), alias);
  EXPECT_EQ(driver::WindowText(w.user), user);
  EXPECT_EQ(driver::WindowText(w.pass), password);
}

TEST_F(ParamsDialogTest, AbsentOrUnreadableKeyOpensEmptyFieldsUnderTheSetsNameWithoutAWord) {
  // Neither reader finds a key and there is no installation login, so the
  // default alias cannot log in.
  const struct {
    const char* what;
    bool unreadable;
  } cases[] = {{"absent", false}, {"refusing to be read", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testreg::RemoveTarvelionix();
    if (c.unreadable) {
      testreg::StoreLogin("LibODBC", "libuser", "libpass");
      testreg::SetKeyDacl(paramsdlg::kKey, "D:P");
    }
    Program p;
    bool sawBox = false;
    Windows w = paramsdlg::AwaitDialog(p, &sawBox);
    ASSERT_NE(w.odbc, nullptr);
    EXPECT_EQ(driver::WindowText(w.self), paramsdlg::kCaption);
    ExpectFields(w, "", "", "");
    Sleep(300);
    EXPECT_FALSE(sawBox);
    EXPECT_EQ(p.TopWindows().size(), 1u) << "only the dialog";
    if (!c.unreadable) {
      EXPECT_FALSE(testreg::KeyExists(paramsdlg::kParentKey)) << "reading made a key";
    }
    PostMessageA(w.self, WM_CLOSE, 0, 0);
    EXPECT_EQ(p.WaitExit(), 0);
  }
}

TEST_F(ParamsDialogTest, StoredValuesShowTrimmedAndTheLoginDecodedBehindStars) {
  testreg::StoreParams(" \tLibDown \r\n", " " + EncodeStoredLogin("lib user") + "\r\n", EncodeStoredLogin("秘密pw"));
  Program p;
  bool sawBox = false;
  Windows w = paramsdlg::AwaitDialog(p, &sawBox);
  ASSERT_NE(w.odbc, nullptr);
  EXPECT_FALSE(sawBox);
  ExpectFields(w, "LibDown", "lib user", "秘密pw");
  EXPECT_EQ(PasswordChar(w.odbc), 0);
  EXPECT_EQ(PasswordChar(w.user), '*');
  EXPECT_EQ(PasswordChar(w.pass), '*');
  PostMessageA(w.self, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.WaitExit(), 0);
}

TEST_F(ParamsDialogTest, UnreadableValueIsShownBeforeTheDialogWhichKeepsWhatWasRead) {
  const struct {
    const char* what;
    bool aliasAsNumber;
    std::string user, password;
    const char* message;
    const char* alias;
    std::string shownUser;
  } cases[] = {
      {"letter in the login name", false, "1357x357", EncodeStoredLogin("libpass"),
       "'x' is not a valid integer value.", "LibDown", ""},
      {"letter in the password", false, EncodeStoredLogin("libuser"), "13571z57", "'z' is not a valid integer value.",
       "LibDown", "libuser"},
      // The message ends in a quote mark, which sorts before ".": no stop.
      {"alias of a number type", true, EncodeStoredLogin("libuser"), EncodeStoredLogin("libpass"),
       "Invalid data type for 'ODBCNAME'", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testreg::RemoveTarvelionix();
    testreg::StoreParams("LibDown", c.user, c.password);
    if (c.aliasAsNumber) {
      HKEY k = testreg::CreateParamsKey();
      testreg::SetDword(k, "ODBCNAME", 7);
      RegCloseKey(k);
    }
    Program p;
    // The data module's own reading fails the same way, silently; the box
    // is the dialog's, up while it is being made and not yet shown.
    HWND box = paramsdlg::Await(p, "#32770");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(driver::WindowText(box), paramsdlg::kTitle);
    EXPECT_EQ(Program::MessageBoxText(box), c.message);
    std::vector<HWND> buttons = driver::Children(box, "Button");
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(GetDlgCtrlID(buttons[0]), IDOK);
    EXPECT_EQ(paramsdlg::IconOf(box), paramsdlg::BoxIcon::Stop);
    EXPECT_EQ(p.FindWindow("TDbPara"), nullptr) << "the dialog came before the box";
    Program::ConfirmMessageBox(box);

    Windows w = paramsdlg::AwaitDialog(p);
    ASSERT_NE(w.odbc, nullptr);
    EXPECT_EQ(driver::WindowText(w.self), paramsdlg::kCaption);
    ExpectFields(w, c.alias, c.shownUser, "");
    EXPECT_TRUE(paramsdlg::WaitFocus(w.self, w.exit)) << "the box left the focus elsewhere";
    EXPECT_EQ(p.FindWindow("#32770"), nullptr) << "a second box";
    PostMessageA(w.self, WM_CLOSE, 0, 0);
    EXPECT_EQ(p.WaitExit(), 0);
  }
}

TEST_F(ParamsDialogTest, EnterAtOncePressesCancelAndEndsTheProgram) {
  testreg::StoreParams("LibDown", "", "");
  Program p;
  Windows w = paramsdlg::AwaitDialog(p);
  ASSERT_NE(w.exit, nullptr);
  ASSERT_TRUE(paramsdlg::WaitFocus(w.self, w.exit)) << "the first of the tab order has the focus";
  driver::TypeKey(w.self, VK_RETURN);
  EXPECT_EQ(p.WaitExit(), 0);
}

TEST_F(ParamsDialogTest, TabEnterAndEscapeWalkTheDialogAsItsKeysSay) {
  testreg::StoreParams("LibDown", "", "");
  Program p;
  Windows w = paramsdlg::AwaitDialog(p);
  ASSERT_NE(w.odbc, nullptr);
  ASSERT_TRUE(paramsdlg::WaitFocus(w.self, w.exit));

  // Escape presses no button, whichever has the focus: each is followed by
  // a Tab, so once the focus has moved the Escape has been handled.
  driver::TypeKey(w.self, VK_ESCAPE);
  driver::TypeKey(w.self, VK_TAB);
  ASSERT_TRUE(paramsdlg::WaitFocus(w.self, w.mod));
  EXPECT_TRUE(p.Running());
  driver::TypeKey(w.self, VK_ESCAPE);
  driver::TypeKey(w.self, VK_TAB);
  ASSERT_TRUE(paramsdlg::WaitFocus(w.self, w.exit)) << "the hidden fields took the focus";
  EXPECT_FALSE(IsWindowVisible(w.box)) << "Escape pressed the button";

  driver::TypeKey(w.self, VK_TAB);
  ASSERT_TRUE(paramsdlg::WaitFocus(w.self, w.mod));
  driver::TypeKey(w.self, VK_RETURN);
  ASSERT_TRUE(Program::WaitFor([&] { return IsWindowVisible(w.box) != FALSE; }, 5000));
  EXPECT_EQ(driver::FocusOf(w.self), w.mod) << "revealing moved the focus";

  driver::TypeKey(w.self, VK_TAB);
  ASSERT_TRUE(paramsdlg::WaitFocus(w.self, w.odbc));
  driver::TypeKey(w.self, VK_ESCAPE);
  driver::TypeKey(w.self, VK_RETURN);
  EXPECT_TRUE(paramsdlg::WaitFocus(w.self, w.user));
  driver::TypeKey(w.self, VK_RETURN);
  EXPECT_TRUE(paramsdlg::WaitFocus(w.self, w.pass));
  driver::TypeKey(w.self, VK_RETURN);
  EXPECT_TRUE(paramsdlg::WaitFocus(w.self, w.save));
  EXPECT_TRUE(p.Running());
  ExpectFields(w, "LibDown", "", "");

  PostMessageA(w.self, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.WaitExit(), 0);
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

TEST_F(ParamsDialogTest, RevealingGrowsTheDialogDownwardUntilTheWholeGroupShows) {
  Program p;
  Windows w = paramsdlg::AwaitDialog(p);
  ASSERT_NE(w.box, nullptr);
  const RECT before = driver::ScreenRect(w.self);
  const RECT clientBefore = driver::ClientScreenRect(w.self);
  // Centred on the screen when first shown, in place of the stored place.
  EXPECT_LE(std::abs(before.left + before.right - GetSystemMetrics(SM_CXSCREEN)), 1);
  EXPECT_LE(std::abs(before.top + before.bottom - GetSystemMetrics(SM_CYSCREEN)), 1);
  EXPECT_FALSE(IsWindowVisible(w.box));
  EXPECT_GE(driver::ScreenRect(w.box).top, clientBefore.bottom) << "the collapsed dialog shows part of the group";

  ASSERT_TRUE(paramsdlg::Reveal(w));
  ASSERT_TRUE(Program::WaitFor([&] { return driver::ScreenRect(w.self).bottom != before.bottom; }, 5000));
  Sleep(200);
  const RECT after = driver::ScreenRect(w.self);
  const RECT client = driver::ClientScreenRect(w.self);
  const RECT box = driver::ScreenRect(w.box);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_GE(after.bottom - after.top, 261);
  EXPECT_TRUE(Inside(box, client)) << "group " << box.top << ".." << box.bottom << ", client " << client.top << ".."
                                   << client.bottom;
  // Where 261 is too short for the frame drawn here, the dialog is no taller
  // than the group needs with the margin it has on its left.
  if (after.bottom - after.top > 261) {
    EXPECT_LE(client.bottom - box.bottom, box.left - client.left + 1);
  }

  driver::Click(w.mod);
  Sleep(500);
  const RECT again = driver::ScreenRect(w.self);
  EXPECT_TRUE(EqualRect(&again, &after)) << "a second press moved the dialog";
  const RECT boxAgain = driver::ScreenRect(w.box);
  EXPECT_TRUE(EqualRect(&boxAgain, &box));
  EXPECT_TRUE(IsWindowVisible(w.box));

  PostMessageA(w.self, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.WaitExit(), 0);
}

// ---- on a desktop that draws frames -----------------------------------------

int Channel(unsigned px, int shift) { return static_cast<int>((px >> shift) & 0xFF); }

bool IsRed(unsigned px) { return Channel(px, 16) >= 160 && Channel(px, 8) <= 100 && Channel(px, 0) <= 100; }

bool Near(unsigned px, COLORREF c, int tolerance = 24) {
  return std::abs(Channel(px, 16) - GetRValue(c)) <= tolerance && std::abs(Channel(px, 8) - GetGValue(c)) <= tolerance &&
         std::abs(Channel(px, 0) - GetBValue(c)) <= tolerance;
}

template <class Pred>
int Count(const driver::Shot& s, RECT r, Pred pred) {
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, s.width);
  r.bottom = std::min<LONG>(r.bottom, s.height);
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (pred(s.At(x, y))) ++n;
  return n;
}

// A red line under red text: one row red across the whole width the text
// takes, gaps between the characters included, which no stroke of theirs is.
bool HasUnderline(const driver::Shot& s, const RECT& r) {
  int left = r.right, right = r.left - 1;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (IsRed(s.At(x, y))) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  if (right - left < 20) return false;
  for (int y = r.top; y < r.bottom; ++y) {
    int n = 0;
    for (int x = left; x <= right; ++x)
      if (IsRed(s.At(x, y))) ++n;
    if (n * 10 >= (right - left + 1) * 9) return true;
  }
  return false;
}

void Save(const driver::Shot& s, const char* name) {
  const std::string dir = driver::ArtifactsDir();
  if (!dir.empty()) s.SaveBmp(dir + "\\" + name);
}

// The title bar: the band above the client area, in the caption colours of
// an active or an inactive window, with the caption's text in it.
void ExpectTitleBar(const driver::Shot& s, const RECT& frame, const RECT& client) {
  ASSERT_GT(client.top - frame.top, 10) << "no room for a title bar";
  const RECT band{client.left, frame.top + 3, client.right, client.top - 2};
  const int area = (band.right - band.left) * (band.bottom - band.top);
  const COLORREF shades[] = {GetSysColor(COLOR_ACTIVECAPTION), GetSysColor(COLOR_GRADIENTACTIVECAPTION),
                             GetSysColor(COLOR_INACTIVECAPTION), GetSysColor(COLOR_GRADIENTINACTIVECAPTION)};
  const int face = Count(s, band, [&](unsigned px) { return Near(px, GetSysColor(COLOR_BTNFACE), 8); });
  EXPECT_LT(face, area / 4) << "the band above the client area is plain button face";
  const int leftEnd = Count(s, RECT{band.left, band.top, band.left + 4, band.bottom}, [&](unsigned px) {
    for (COLORREF c : shades)
      if (Near(px, c, 40)) return true;
    return false;
  });
  EXPECT_GT(leftEnd, 0) << "no caption colour at the title bar's left end";
  const int text = Count(s, band, [&](unsigned px) { return Near(px, GetSysColor(COLOR_CAPTIONTEXT), 40); });
  EXPECT_GT(text, 30) << "no caption text";
}

// Runs in a session of its own (framed_session.sh), where Wine draws the
// title bar and the frame.
TEST_F(ParamsDialogTest, OnAFramedDesktopTheRedLinesAndTheWholeGroupShow) {
  char framed[8] = "";
  if (!GetEnvironmentVariableA("PAPERKIND_FRAMED_DESKTOP", framed, sizeof framed))
    GTEST_SKIP() << "needs a desktop that draws frames: run by ParamsDialogFramedSession";
  Program p;
  Windows w = paramsdlg::AwaitDialog(p);
  ASSERT_NE(w.mod, nullptr);
  HWND dlg = w.self;
  Sleep(1000);  // the first paint, and the frame's

  RECT frame = driver::ScreenRect(dlg);
  RECT client = driver::ClientScreenRect(dlg);
  driver::Shot collapsed = driver::Screenshot();
  Save(collapsed, "params-collapsed.bmp");
  ExpectTitleBar(collapsed, frame, client);

  // The five red lines top to bottom, at their places scaled as the dialog
  // scaled its client area: each band holds red text.
  const double scale = (client.right - client.left) / 483.0;
  const struct {
    const char* label;
    int left, top, width;
  } lines[] = {{"Label4", 24, 8, 120}, {"Label5", 48, 32, 192}, {"Label8", 48, 48, 180},
               {"Label6", 48, 64, 288}, {"Label7", 50, 80, 276}};
  for (const auto& l : lines) {
    SCOPED_TRACE(l.label);
    const RECT band{client.left + static_cast<LONG>(l.left * scale),
                    client.top + static_cast<LONG>(l.top * scale),
                    client.left + static_cast<LONG>((l.left + l.width) * scale) + 2,
                    client.top + static_cast<LONG>((l.top + 12) * scale) + 1};
    EXPECT_GT(Count(collapsed, band, IsRed), 40);
  }
  const RECT buttons{driver::ScreenRect(w.mod).left, client.top, client.right, client.bottom};
  EXPECT_EQ(Count(collapsed, buttons, IsRed), 0) << "red beside the lines";

  driver::Click(w.mod);
  ASSERT_TRUE(Program::WaitFor([&] { return IsWindowVisible(w.box) != FALSE; }, 5000));
  Sleep(1000);
  frame = driver::ScreenRect(dlg);
  client = driver::ClientScreenRect(dlg);
  const RECT box = driver::ScreenRect(w.box);
  driver::Shot expanded = driver::Screenshot();
  Save(expanded, "params-expanded.bmp");
  ExpectTitleBar(expanded, frame, client);
  EXPECT_TRUE(Inside(box, client));
  // The group's two red notes, the upper one at the right, the lower one
  // along the bottom, and its etched frame's bottom edge, all on the screen.
  const LONG midY = (box.top + box.bottom) / 2, midX = (box.left + box.right) / 2;
  const RECT note{midX, box.top, box.right, midY};
  EXPECT_GT(Count(expanded, note, IsRed), 40);
  EXPECT_TRUE(HasUnderline(expanded, note)) << "the upper note is not underlined";
  EXPECT_GT(Count(expanded, RECT{box.left, midY, box.right, box.bottom}, IsRed), 40);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  const int edge = Count(expanded, RECT{box.left, box.bottom - 3, box.right, box.bottom},
                         [&](unsigned px) { return Near(px, shadow, 8); });
  EXPECT_GT(edge, (box.right - box.left) / 2) << "the group's bottom edge is not drawn";

  PostMessageA(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.WaitExit(), 0);
}

}  // namespace
