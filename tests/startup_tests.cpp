// The start-up sequence in process, with creations that fail on purpose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "correction/frmMorvanthelic.h"
#include "platform/data/DBTables.h"
#include "platform/registry/Registry.h"
#include "startup/Morvanthelic.h"
#include "startup/dmLibData.h"
#include "startup/frmDbPara.h"
#include "startup/unGlobal.h"
#include "tests/support/BoxWatcher.h"
#include "tests/support/RegistryFixture.h"

namespace {

// The order of events within one test: creations append a line as they run and probes append
// theirs on destruction, so one comparison proves both what happened and in which order. It is
// shared by the whole file and has to be emptied before each run that compares it.
std::vector<std::string> Log;

// Records, as it goes, that its owner is being destroyed.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, std::string tag) : TComponent(owner), tag_(std::move(tag)) {}
  // Nothing keeps a pointer to a probe; its owner frees it along with its other components. The
  // tag's place in Log therefore tells when the owner went.
  ~Probe() override { Log.push_back(tag_); }

 private:
  std::string tag_;
};

const char* const kTitle = "修改报纸变成杂志的问题";

class StartupTest : public ::testing::Test {
 protected:
  // Stored parameters are removed before as well as after, so neither an aborted run nor another
  // test decides what this one reads.
  void SetUp() override {
    Log.clear();
    testreg::RemoveTarvelionix();
  }
  void TearDown() override { testreg::RemoveTarvelionix(); }
};

// Logs whether the new dialog became the main form, which an earlier form would have prevented.
// The probe comes last, so a dialog whose creation throws leaves no entry at all.
void OpenParamsDialog() {
  Application->CreateForm(DbPara);
  Log.push_back(std::string("main:") + (Application->MainForm() == DbPara ? "DbPara" : "other"));
  new Probe(DbPara, "dialog gone");
}

// The near misses differ from OK only in case or in one blank at either end, so a comparison that
// trims or ignores case fails here.
TEST_F(StartupTest, ChoosesTheCorrectionDialogOnlyForExactlyOK) {
  const struct {
    std::string status;
    const char* mainClass;
  } cases[] = {
      {"OK", "TMorvanthelicMain"}, {"", "TDbPara"},        {"ok", "TDbPara"},
      {"OK ", "TDbPara"},          {" OK", "TDbPara"},     {kConnectingText, "TDbPara"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("StatusText '" + c.status + "'");
    std::string created;
    driver::BoxWatcher boxes;
    // Arranged before RunStartup, which handles messages until the main window is closed.
    boxes.CloseWindowOfClass(c.mainClass);
    StartupCreations creations{
        [&] { StatusText = c.status; },
        [&] {
          Application->CreateForm(MorvanthelicMain);
          // A question mark means that the right creation ran but its form did not become the main
          // one; an empty string means that neither creation finished.
          created = Application->MainForm() == MorvanthelicMain ? "TMorvanthelicMain" : "?";
        },
        [&] {
          Application->CreateForm(DbPara);
          created = Application->MainForm() == DbPara ? "TDbPara" : "?";
        },
    };
    EXPECT_EQ(RunStartup(creations), 0);
    EXPECT_EQ(created, c.mainClass);
    EXPECT_TRUE(boxes.Seen().empty());
  }
}

TEST_F(StartupTest, EveryFailedCreationFallsBackSilentlyToTheParametersDialog) {
  const struct {
    const char* what;
    bool moduleFails, correctionFails, firstParamsFails;
    std::string status;
  } cases[] = {
      {"connection fails", true, false, false, kConnectingText},
      {"correction dialog fails", false, true, false, "OK"},
      {"parameters dialog fails once", false, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Log.clear();
    // Only the third row needs the count: its first try throws before anything is logged, and the
    // second opens the dialog, so Log ends up the same as in the other rows.
    int paramsTries = 0;
    driver::BoxWatcher boxes;
    boxes.CloseWindowOfClass("TDbPara");
    StartupCreations creations{
        [&] {
          StatusText = c.status;
          if (c.moduleFails) throw EDBEngineError("could not connect");
        },
        [&] {
          if (c.correctionFails) throw Exception("no dialog");
          Application->CreateForm(MorvanthelicMain);
        },
        [&] {
          if (++paramsTries == 1 && c.firstParamsFails) throw EReadError("no dialog");
          OpenParamsDialog();
        },
    };
    EXPECT_EQ(RunStartup(creations), 0);
    // Exactly two entries: one dialog was made, as the main form, and it was destroyed before
    // RunStartup returned.
    EXPECT_EQ(Log, (std::vector<std::string>{"main:DbPara", "dialog gone"}));
    EXPECT_TRUE(boxes.Seen().empty()) << "the failure was shown";
  }
}

// The parameters dialog fails on every try, so the fallback fails as well. The box must name that
// later error, not the connection error that led to it.
TEST_F(StartupTest, WithoutEvenTheParametersDialogTheLastResortEndsWithOne) {
  driver::BoxWatcher boxes;
  StartupCreations creations{
      [] { throw EDBEngineError("could not connect"); },
      [] {},
      [] { throw EConvertError("'x' is not a valid integer value"); },
  };
  EXPECT_EQ(RunStartup(creations), 1);
  auto seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, "Application Error");
  const std::string& t = seen[0].text;
  // The address after "at" varies, so the text is checked in two pieces around it. The module name
  // is that of the test executable and changes with it.
  EXPECT_EQ(t.rfind("Exception EConvertError in module startup_tests.exe at ", 0), 0u) << t;
  EXPECT_NE(t.find(".\r\n'x' is not a valid integer value.\r\n"), std::string::npos) << t;
}

TEST_F(StartupTest, AnExceptionInAHandlerIsShownAndTheWindowStays) {
  driver::BoxWatcher boxes;
  // Closed only once the box has been answered: the dialog outlived it.
  boxes.CloseWindowOfClass("TDbPara", 1);
  StartupCreations creations{
      [] {},
      [] {},
      [&] {
        OpenParamsDialog();
        DbPara->btMod->OnClick = [&](TComponent*) {
          throw ERegistryException("Failed to create key SOFTWARE\\Tarvelionix");
        };
        // Posted, not sent: the click waits in the queue until the creation has returned. The
        // exception then comes out of a handler and not out of a creation, which would lead to the
        // fallback.
        PostMessageA(DbPara->btMod->Handle(), BM_CLICK, 0, 0);
      },
  };
  EXPECT_EQ(RunStartup(creations), 0);
  auto seen = boxes.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, kTitle);
  EXPECT_EQ(seen[0].text, "Failed to create key SOFTWARE\\Tarvelionix.");
  EXPECT_EQ(Log, (std::vector<std::string>{"main:DbPara", "dialog gone"}));
}

// The real data module over the test server: the dialog goes first, then
// the module with its connection, and only then the data-access layer.
TEST_F(StartupTest, EndsDialogFirstThenModuleThenThePlatform) {
  testreg::StoreLogin("LibODBC", "libuser", "libpass");
  // Static because the callback below captures nothing. The starting values, true and -1, are ones
  // that the final checks reject, so a callback that never ran fails the test. They are assigned
  // again because a static initializer runs only once, even if the test is repeated.
  static bool openAtShutdown = true;
  static int finalizedAfter = -1;
  openAtShutdown = true;
  TApplication::AddInitProc(nullptr, [] {
    openAtShutdown = Session()->FindDatabase("LibDB") != nullptr;
    finalizedAfter = static_cast<int>(Log.size());
  });
  driver::BoxWatcher boxes;
  boxes.CloseWindowOfClass("TDbPara");
  StartupCreations creations{
      [] {
        Application->CreateForm(LibDM);
        new Probe(LibDM, "module gone");
        Log.push_back(StatusText);
      },
      [] { throw Exception("the correction dialog cannot be made"); },
      [] { OpenParamsDialog(); },
  };
  EXPECT_EQ(RunStartup(creations), 0);
  // Four entries here and a count of four in the callback mean that it ran after the module's
  // probe had gone; with three it would have run too early.
  EXPECT_EQ(Log, (std::vector<std::string>{"OK", "main:DbPara", "dialog gone", "module gone"}));
  EXPECT_EQ(finalizedAfter, 4);
  EXPECT_FALSE(openAtShutdown);
  EXPECT_TRUE(boxes.Seen().empty());
}

}  // namespace
