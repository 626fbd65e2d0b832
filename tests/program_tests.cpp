// Start-up and the connection, through the real program against the test
// server and the test prefix's registry.
#include <gtest/gtest.h>

#include <string>

#include "startup/unGlobal.h"
#include "tests/support/Driver.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/RegistryFixture.h"

namespace {

using driver::Program;

// Serves as the caption of the connected run's dialog and also as that of the error box in the
// undecodable login test.
const char* const kTitle = "修改报纸变成杂志的问题";
const char* const kParamsCaption = "设置数据库【Daz】连接参数";

class ProgramTest : public ProgramFixture {
 protected:
  // Watches the start: which windows came up before the one awaited, and
  // whether a message box ever appeared.
  HWND AwaitDialog(Program& p, const std::string& cls, bool* sawSplash = nullptr, bool* sawBox = nullptr) {
    HWND found = nullptr;
    // The wait's own result is dropped because found already carries it: null means the wait ended
    // before a window of the class was seen.
    Program::WaitFor([&] {
      for (HWND h : p.TopWindows()) {
        std::string c = driver::ClassOf(h);
        // The flags are set here and not cleared, so one bool can be carried through several
        // calls; the caller must start it at false.
        if (c == "TFlash" && sawSplash) *sawSplash = true;
        if (c == "#32770" && sawBox) *sawBox = true;
        if (c == cls) found = h;
      }
      // Stopping when the program has ended lets a failed start return null at once instead of
      // using up the wait.
      return found != nullptr || !p.Running();
    });
    return found;
  }
};

TEST_F(ProgramTest, ConnectedRunShowsOnlyTheCorrectionDialogAndEndsWithZero) {
  testreg::StoreLogin("LibODBC", "libuser", "libpass");
  Program p;
  bool box = false;
  HWND dlg = AwaitDialog(p, "TMorvanthelicMain", nullptr, &box);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(driver::WindowText(dlg), kTitle);
  EXPECT_FALSE(box);
  // Gives a late second window time to come up before the windows are counted.
  Sleep(200);
  std::vector<HWND> tops = p.TopWindows();
  EXPECT_EQ(tops.size(), 1u) << "only the dialog";
  EXPECT_EQ(p.FindWindow("TFlash"), nullptr);
  PostMessageA(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.WaitExit(), 0);
}

TEST_F(ProgramTest, FailedConnectionsOpenTheParametersDialogWithoutAWord) {
  // Each row spoils one thing about a start that would connect. The last keeps a working login and
  // alias but appends an attribute, so it fails only if the whole text is taken as the alias.
  const struct {
    const char* what;
    std::string alias, user, password;
  } cases[] = {
      {"unknown data source", "NoSuchSource", "libuser", "libpass"},
      {"wrong password", "LibODBC", "libuser", "wrong"},
      {"server not running", "LibDown", "libuser", "libpass"},
      {"alias with connection attributes", "LibODBC;DATABASE=postgres", "libuser", "libpass"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testreg::StoreLogin(c.alias, c.user, c.password);
    Program p;
    bool box = false;
    HWND dlg = AwaitDialog(p, "TDbPara", nullptr, &box);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(driver::WindowText(dlg), kParamsCaption);
    EXPECT_FALSE(box);
    EXPECT_EQ(p.FindWindow("TFlash"), nullptr) << "the splash stayed";
    PostMessageA(dlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(p.WaitExit(), 0);
  }
}

TEST_F(ProgramTest, UndecodableLoginNeverTriesToConnect) {
  // The alias leads to a server that accepts and never answers: an attempt
  // to connect would hold the splash window up.
  HKEY k = testreg::CreateParamsKey();
  testreg::SetString(k, "ODBCNAME", "LibHang");
  testreg::SetString(k, "USERNAME", EncodeStoredLogin("libuser"));
  // Four characters make one full group, so the x is reached and reported as an error; a length
  // that is no multiple of four would read as empty instead.
  testreg::SetString(k, "PASSWORD", "13x5");
  RegCloseKey(k);
  Program p;
  bool splash = false;
  // The dialog reads the same key as it is made, and shows why first.
  HWND box = AwaitDialog(p, "#32770", &splash);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(driver::WindowText(box), kTitle);
  EXPECT_EQ(Program::MessageBoxText(box), "'x' is not a valid integer value.");
  Program::ConfirmMessageBox(box);
  // The same flag goes on through the second wait, so a splash seen before or after the box fails
  // the test.
  HWND dlg = AwaitDialog(p, "TDbPara", &splash);
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(splash);
  PostMessageA(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.WaitExit(), 0);
}

TEST_F(ProgramTest, AbsentKeyConnectsToLibODBCWithTheInstallationLogin) {
  driver::WriteSettings("libuser", "libpass");
  Program p;
  HWND dlg = AwaitDialog(p, "TMorvanthelicMain");
  ASSERT_NE(dlg, nullptr);
  PostMessageA(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.WaitExit(), 0);

  // The key is still absent and only the installation password differs, which shows that the first
  // start logged in with these settings.
  driver::WriteSettings("libuser", "not-the-password");
  Program q;
  dlg = AwaitDialog(q, "TDbPara");
  ASSERT_NE(dlg, nullptr);
  PostMessageA(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ(q.WaitExit(), 0);
}

TEST_F(ProgramTest, KeyWithoutAliasDoesNotFallBackToLibODBC) {
  // This login works with LibODBC, so falling back to that alias would connect and the parameters
  // dialog would not come.
  driver::WriteSettings("libuser", "libpass");
  HKEY k = testreg::CreateParamsKey();
  testreg::SetString(k, "USERNAME", EncodeStoredLogin("libuser"));
  testreg::SetString(k, "PASSWORD", EncodeStoredLogin("libpass"));
  RegCloseKey(k);
  Program p;
  HWND dlg = AwaitDialog(p, "TDbPara");
  ASSERT_NE(dlg, nullptr);
  PostMessageA(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ(p.WaitExit(), 0);
}

}  // namespace
