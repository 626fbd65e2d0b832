// Saving the connection parameters from the dialog of the real program: what
// the key holds afterwards, which keys the save makes, and what the operator
// sees when the registry refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "startup/Morvanthelic.h"
#include "startup/frmDbPara.h"
#include "startup/unGlobal.h"
#include "tests/support/BoxWatcher.h"
#include "tests/support/Driver.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ParamsDialog.h"
#include "tests/support/RegistryFixture.h"

namespace {

using driver::Program;
using paramsdlg::kKey;
using paramsdlg::kParentKey;
using paramsdlg::Windows;

// The tests put the registry into a known state before they start the program, because the dialog
// fills its fields from the key as it is made, and they read the key again once the program has
// ended or shown its error.
class SaveParamsTest : public ProgramFixture {};

// A REG_SZ value whose data are the text and one zero byte.
void ExpectString(const char* name, const std::string& text) {
  SCOPED_TRACE(name);
  paramsdlg::StoredString v = paramsdlg::Query(name);
  // A fatal failure leaves just this helper, so a caller checking several values still gets to the
  // next one.
  ASSERT_TRUE(v.present) << "missing";
  EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
  // The zero is appended as a counted string because the literal "\0" would add nothing. For "u"
  // two bytes are expected, and for the empty text a single zero byte.
  EXPECT_EQ(v.data, text + std::string(1, '\0'));
}

// The alias is compared as plain text, the two login values in their encoded form; callers pass
// all three as the operator would read them.
void ExpectStored(const std::string& alias, const std::string& user, const std::string& password) {
  ExpectString("ODBCNAME", alias);
  ExpectString("USERNAME", EncodeStoredLogin(user));
  ExpectString("PASSWORD", EncodeStoredLogin(password));
}

// The dialog of a start that cannot connect, with its fields revealed.
Windows OpenFields(Program& p) {
  Windows w = paramsdlg::AwaitDialog(p);
  // Both failures come back as an empty set of handles, so callers need to test just one of them,
  // such as save, before using the rest.
  if (!w.odbc || !paramsdlg::Reveal(w)) return Windows{};
  return w;
}

// One start that cannot connect, its fields filled so and saved: the program
// ends.
void SaveFromTheDialog(const std::string& alias, const std::string& user, const std::string& password) {
  Program p;
  Windows w = OpenFields(p);
  // This ends only the helper, not the test that called it. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE so that they stop too.
  ASSERT_NE(w.save, nullptr);
  paramsdlg::Fill(w, alias, user, password);
  driver::Click(w.save);
  // Waiting for the exit means the save is over before the caller looks at the registry.
  EXPECT_EQ(p.WaitExit(), 0);
}

TEST_F(SaveParamsTest, WithNeitherKeyTheSaveMakesBothAndTheNextStartConnects) {
  // No key and no installation login: the default alias cannot log in.
  ASSERT_NO_FATAL_FAILURE(SaveFromTheDialog("LibODBC", "libuser", "libpass"));
  EXPECT_TRUE(testreg::KeyExists(kParentKey));
  ExpectStored("LibODBC", "libuser", "libpass");
  // Decoding is checked as well, since ExpectStored compares with the output of the encoder and
  // would not notice a text that cannot be turned back.
  EXPECT_EQ(DecodeStoredLogin(paramsdlg::Query("USERNAME").Text()), "libuser");
  EXPECT_EQ(DecodeStoredLogin(paramsdlg::Query("PASSWORD").Text()), "libpass");

  // No installation login was written in this test, so reaching the main dialog depends on the
  // three values just saved.
  Program next;
  HWND main = paramsdlg::Await(next, "TMorvanthelicMain");
  ASSERT_NE(main, nullptr) << "the saved parameters did not connect";
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(next.WaitExit(), 0);
}

TEST_F(SaveParamsTest, WithTheParentPresentOnlyTheParameterKeyIsMade) {
  HKEY parent;
  // RegCreateKeyExA also makes the missing keys on the path, so creating Other brings the parent
  // into being without the parameter key.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tarvelionix\\Other", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &parent, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(parent);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kParentKey, 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
  // The marker shows whether the save keeps the existing parent: had it been deleted and made
  // anew, this value and the sibling key would be gone.
  testreg::SetString(parent, "Marker", "kept");
  RegCloseKey(parent);

  ASSERT_NO_FATAL_FAILURE(SaveFromTheDialog("LibDown", "u", "p"));
  ExpectStored("LibDown", "u", "p");
  EXPECT_TRUE(testreg::KeyExists("SOFTWARE\\Tarvelionix\\Other"));
  EXPECT_EQ(paramsdlg::Query("Marker", kParentKey).Text(), "kept");
}

TEST_F(SaveParamsTest, EmptyOrBlankFieldsOverwriteEveryValueWithTheEmptyText) {
  const struct {
    const char* what;
    std::string alias, user, password;
  } cases[] = {
      {"empty", "", "", ""},
      {"blanks and control characters only", "   ", " \t ", "\t\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from values that are not empty, so an empty one afterwards must have been written by
    // this save.
    testreg::StoreLogin("LibDown", "old", "older");
    ASSERT_NO_FATAL_FAILURE(SaveFromTheDialog(c.alias, c.user, c.password));
    // ExpectString requires the value to be present, so deleting it instead of storing the empty
    // text would fail here.
    ExpectString("ODBCNAME", "");
    ExpectString("USERNAME", "");
    ExpectString("PASSWORD", "");
  }
}

TEST_F(SaveParamsTest, EndsAreTrimmedInnerBlanksKeptAndDoubleByteLoginsEncodedByteByByte) {
  const std::string login = "管理 员";
  // In GBK the three characters take two bytes each and the blank one, 3 * 2 + 1 = 7. In UTF-8
  // they would take 3 * 3 + 1 = 10, and the count of digits below would not hold.
  ASSERT_EQ(login.size(), 7u) << "the test's text is not GBK";
  ASSERT_NO_FATAL_FAILURE(SaveFromTheDialog(" \tLib ODBC  ", "  " + login + "\t", "\tpass word "));
  ExpectString("ODBCNAME", "Lib ODBC");
  const std::string user = paramsdlg::Query("USERNAME").Text();
  EXPECT_EQ(user.size(), 28u) << "four digits for each of the seven bytes";
  EXPECT_EQ(user, EncodeStoredLogin(login));
  EXPECT_EQ(DecodeStoredLogin(user), login);
  EXPECT_EQ(DecodeStoredLogin(paramsdlg::Query("PASSWORD").Text()), "pass word");
}

TEST_F(SaveParamsTest, SavingTheFieldsAsFilledByKeyboardWritesBackWhatWasRead) {
  // A login value of a length that is no multiple of four reads as empty,
  // and so goes back empty.
  testreg::StoreParams(" \tLibDown \r\n", "  " + EncodeStoredLogin("libuser") + " ", "135");
  Program p;
  Windows w = paramsdlg::AwaitDialog(p);
  ASSERT_NE(w.save, nullptr);
  ASSERT_TRUE(paramsdlg::WaitFocus(w.self, w.exit));
  driver::TypeKey(w.self, VK_TAB);
  ASSERT_TRUE(paramsdlg::WaitFocus(w.self, w.mod));
  driver::TypeKey(w.self, VK_RETURN);
  ASSERT_TRUE(Program::WaitFor([&] { return IsWindowVisible(w.box) != FALSE; }, 5000));
  // The order of this list is the tab order after the button that reveals the fields. Waiting for
  // the focus at each step keeps a key from reaching the control before.
  for (HWND next : {w.odbc, w.user, w.pass, w.save}) {
    driver::TypeKey(w.self, VK_TAB);
    ASSERT_TRUE(paramsdlg::WaitFocus(w.self, next));
  }
  // The focus is on the save button by now, so Enter presses it with the fields untouched.
  driver::TypeKey(w.self, VK_RETURN);
  EXPECT_EQ(p.WaitExit(), 0);
  ExpectString("ODBCNAME", "LibDown");
  ExpectString("USERNAME", EncodeStoredLogin("libuser"));
  ExpectString("PASSWORD", "");
}

TEST_F(SaveParamsTest, LeavingAfterEditingWritesNothing) {
  // A message of 0 stands for clicking the dialog's own exit button; the other rows post their
  // message to the dialog.
  const struct {
    const char* how;
    UINT msg;
    WPARAM wp;
  } ways[] = {
      {"取消", 0, 0},
      {"close box", WM_CLOSE, 0},
      {"system menu", WM_SYSCOMMAND, SC_CLOSE},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    testreg::StoreLogin("LibDown", "libuser", "libpass");
    Program p;
    Windows w = OpenFields(p);
    ASSERT_NE(w.save, nullptr);
    // All three texts differ from the stored ones, so a write of even one value would show in
    // ExpectStored.
    paramsdlg::Fill(w, "LibODBC", "someone", "else");
    if (way.msg)
      PostMessageA(w.self, way.msg, way.wp, 0);
    else
      driver::Click(w.exit);
    EXPECT_EQ(p.WaitExit(), 0);
    ExpectStored("LibDown", "libuser", "libpass");
  }
}

TEST_F(SaveParamsTest, AnOperatorWhoMayOnlyReadIsToldAndNothingIsWritten) {
  testreg::StoreLogin("LibDown", "libuser", "libpass");
  // A protected access list takes over nothing from the parent key, and its one entry grants
  // everyone read access. The dialog can therefore fill its fields, while opening the key for
  // writing is refused.
  testreg::SetKeyDacl(kKey, "D:P(A;;KR;;;WD)");
  Program p;
  Windows w = OpenFields(p);
  ASSERT_NE(w.save, nullptr);
  EXPECT_EQ(driver::WindowText(w.odbc), "LibDown") << "reading is allowed";
  paramsdlg::Fill(w, "LibODBC", "someone", "else");
  driver::Click(w.save);

  HWND box = p.WaitMessageBox("提示信息");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Program::MessageBoxText(box),
            "保存您配置的参数失败！在WinNT/2000/XP中只能Administrator用户才有权修改，请与系统管理员联系！");
  std::vector<HWND> buttons = driver::Children(box, "Button");
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(GetDlgCtrlID(buttons[0]), IDOK);
  EXPECT_EQ(paramsdlg::IconOf(box), paramsdlg::BoxIcon::Information);
  // Checked while the box is still up; after the confirmation the program is expected to end,
  // unlike after a key that cannot be made.
  EXPECT_TRUE(p.Running()) << "the program ends only once the box is confirmed";
  Program::ConfirmMessageBox(box);
  EXPECT_EQ(p.WaitExit(), 0);
  ExpectStored("LibDown", "libuser", "libpass");
}

TEST_F(SaveParamsTest, AKeyThatCannotBeMadeIsShownAndEveryPressTriesAgain) {
  // The lambdas capture nothing, so they convert to the plain function pointer in the table. In
  // the first row the parent is a link to a key that does not exist. In the second the parent is
  // volatile, and the registry refuses a lasting key below a volatile one, so the message names
  // the longer path.
  const struct {
    const char* what;
    void (*refuse)();
    const char* message;
  } cases[] = {
      {"parent missing, and refused", [] { testreg::CreateDanglingLink(kParentKey); },
       "Failed to create key SOFTWARE\\Tarvelionix."},
      {"parameter key refused below its parent", [] { testreg::CreateVolatileKey(kParentKey); },
       "Failed to create key SOFTWARE\\Tarvelionix\\Daz."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the link or volatile key of the case before, which would otherwise decide the outcome
    // of this one.
    testreg::RemoveTarvelionix();
    c.refuse();
    Program p;
    Windows w = OpenFields(p);
    ASSERT_NE(w.save, nullptr);
    paramsdlg::Fill(w, "LibODBC", "libuser", "libpass");
    // The fields are filled once, before the loop, so the second press also shows that the first
    // error left them as they were.
    for (int press = 1; press <= 2; ++press) {
      SCOPED_TRACE("press " + std::to_string(press));
      driver::Click(w.save);
      HWND box = p.WaitMessageBox(paramsdlg::kTitle);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(Program::MessageBoxText(box), c.message);
      EXPECT_EQ(paramsdlg::IconOf(box), paramsdlg::BoxIcon::Stop);
      Program::ConfirmMessageBox(box);
      // The next press waits for a box with the same caption; were this one still there, it could
      // be taken for the new one.
      ASSERT_TRUE(Program::WaitFor([&] { return !IsWindow(box); }, 5000));
      // Leaves time for a wrong close or exit to happen before the checks that the dialog stayed.
      Sleep(300);
      EXPECT_TRUE(p.Running());
      EXPECT_TRUE(IsWindowVisible(w.self)) << "the dialog went";
      EXPECT_EQ(driver::WindowText(w.user), "libuser") << "the fields changed";
      EXPECT_FALSE(testreg::KeyExists(kKey));
    }
    PostMessageA(w.self, WM_CLOSE, 0, 0);
    EXPECT_EQ(p.WaitExit(), 0);
    EXPECT_FALSE(testreg::KeyExists(kKey));
    EXPECT_FALSE(testreg::KeyExists("SOFTWARE\\PaperkindNowhere")) << "the link's far end was made";
  }
}

// ---- a write refused half-way, in process -----------------------------------

// The registry refuses a single write of an open key only when the key goes
// away under the handle, and that can happen only inside the one press: so
// the program's own dialog, application object and registry class run here,
// and the key is deleted the moment the handler reads the login field, after
// ODBCNAME has been written. The write of USERNAME then fails in the
// registry itself.
namespace halfway {
WNDPROC userFieldProc = nullptr;
WNDPROC passFieldProc = nullptr;
// Set by the operator's thread and taken back by the window procedure on the thread of the dialog,
// hence atomic.
std::atomic<bool> armed{false};
bool aliasWrittenFirst = false;
bool passwordRead = false;

LRESULT CALLBACK UserField(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // The exchange makes this fire once. Reading a text usually sends WM_GETTEXTLENGTH and then
  // WM_GETTEXT; the first finds the flag set and deletes the key, the second finds it cleared.
  if ((m == WM_GETTEXTLENGTH || m == WM_GETTEXT) && armed.exchange(false)) {
    // Must come before the deletion, after which there is nothing to query. The stored data
    // include the closing zero, so nine bytes are compared for the eight letters.
    aliasWrittenFirst = paramsdlg::Query("ODBCNAME").data == std::string("NewAlias") + '\0';
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
  }
  // The message still goes to the original procedure, so the handler gets the real text and goes
  // on to its write.
  return CallWindowProcA(userFieldProc, h, m, wp, lp);
}

LRESULT CALLBACK PassField(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_GETTEXTLENGTH || m == WM_GETTEXT) passwordRead = true;
  return CallWindowProcA(passFieldProc, h, m, wp, lp);
}

// Returns the procedure that was replaced. The caller has to keep it, because the new one passes
// every message on to it.
WNDPROC Subclass(TWinControl* c, WNDPROC proc) {
  return reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(c->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}
}  // namespace halfway

TEST_F(SaveParamsTest, AWriteRefusedHalfWayNamesTheValueStopsThereAndTheDialogStays) {
  testreg::StoreLogin("OldAlias", "olduser", "oldpass");
  // While a box is up the operator's thread is held in SendMessageA and cannot confirm it, so the
  // watcher must be in place before the press.
  driver::BoxWatcher boxes;
  bool pressed = false, stayed = false;
  // Declared outside the callbacks so that it outlives the one that starts it and can be joined
  // after RunStartup.
  std::thread operatorThread;
  StartupCreations creations{
      [] {},  // not connected: the parameters dialog is made
      [] {},
      [&] {
        Application->CreateForm(DbPara);
        halfway::userFieldProc = halfway::Subclass(DbPara->edUser, halfway::UserField);
        halfway::passFieldProc = halfway::Subclass(DbPara->edPass, halfway::PassField);
        // The handles are fetched on the thread that owns the controls and copied into the lambda,
        // so the operator reaches the controls by window messages alone.
        HWND dlg = DbPara->Handle(), mod = DbPara->btMod->Handle(), ok = DbPara->btOk->Handle();
        HWND fields[] = {DbPara->edOdbc->Handle(), DbPara->edUser->Handle(), DbPara->edPass->Handle()};
        // The operator, from a thread of its own while the message loop runs.
        operatorThread = std::thread([&pressed, &stayed, dlg, mod, ok, fields] {
          if (Program::WaitFor([&] { return IsWindowVisible(dlg) != FALSE; }, 10000)) {
            SendMessageA(mod, BM_CLICK, 0, 0);
            paramsdlg::SetText(fields[0], "NewAlias");
            paramsdlg::SetText(fields[1], "newuser");
            paramsdlg::SetText(fields[2], "newpass");
            // Reset and armed only after the fields are filled, so that a read caused by the
            // filling neither counts nor deletes the key too early.
            halfway::passwordRead = false;
            halfway::armed = true;
            // Returns once the press, and the box it shows, are over.
            SendMessageA(ok, BM_CLICK, 0, 0);
            pressed = true;
            Sleep(300);
            stayed = IsWindowVisible(dlg) && !Application->Terminated();
          }
          // Stands outside the if so that the dialog is told to close even when it was not seen in
          // time; the message loop would otherwise keep RunStartup from returning.
          PostMessageA(dlg, WM_CLOSE, 0, 0);
        });
      },
  };
  EXPECT_EQ(RunStartup(creations), 0);
  // Joined before pressed and stayed are read, since the other thread writes them; destroying a
  // thread still joinable would also end the test process.
  operatorThread.join();
  ASSERT_TRUE(pressed);
  // Still set means that no read of the login field came after arming, so the key was not deleted
  // and the checks below would prove nothing.
  EXPECT_FALSE(halfway::armed) << "the handler never read the login field";
  EXPECT_TRUE(halfway::aliasWrittenFirst) << "ODBCNAME was not written before the login";
  EXPECT_FALSE(halfway::passwordRead) << "the handler went on after the failed write";
  std::vector<driver::SeenBox> seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, paramsdlg::kTitle);
  // It ends in a quote mark, which sorts before ".": no stop is added.
  EXPECT_EQ(seen[0].text, "Failed to set data for 'USERNAME'");
  EXPECT_TRUE(stayed) << "the dialog closed after the error";
}

}  // namespace
