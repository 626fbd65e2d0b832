// The correction run through the real program against the test server: the
// dialog's buttons and keys, the three periodical tables before and after a
// run, and what the operator sees when a run cannot go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "correction/frmMorvanthelic.h"
#include "startup/unGlobal.h"
#include "tests/support/Db.h"
#include "tests/support/Driver.h"
#include "tests/support/RegistryFixture.h"

namespace {

using driver::Program;
using testdb::Bytes;
using testdb::Row;
using testdb::Value;

const char* const kTitle = "修改报纸变成杂志的问题";
const char* const kStart = "确认改正";
const char* const kQuit = "退出";
const char* const kDoneCaption = "提示信息";
const char* const kDoneText = "处理完成！";

const char* const kTables[] = {"lib_baokan", "lib_bkzd", "lib_bkzdtmp"};

// What a pass writes into a matching row of the table.
std::string Newspaper(const std::string& table) { return table == "lib_baokan" ? "0" : "报纸"; }

struct CodeCase {
  Value code;
  bool marked;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Codes with what the run does to their rows; every pass sees the same.
const std::vector<CodeCase>& CodeCases() {
  static const std::vector<CodeCase> cases = {
      {"3-0017", true},
      {"4-0017", false},
      {"0-0017", false},
      {"00-5", false},
      {"007-1", true},
      {"+7-1", true},
      {"  7-1", true},
      {"7 -1", false},
      {"\t7-1", false},  // only blanks are skipped
      {"-7-1", false},
      {"-7", false},
      {"7", false},
      {"13", false},  // would change if the update compared the prefix
      {"", false},
      {std::nullopt, false},
      {"7-", true},
      {"13-2-5", true},
      {"$1F-1", true},
      {"x7-1", true},
      {"X7-1", true},
      {"0x7-1", true},
      {"0X7-1", true},
      {"0x10-1", false},
      {"$-1", false},
      {"0x-1", false},
      {"+$7-1", false},
      {"$7FFFFFFF-1", true},
      {"$FFFFFFFF-1", false},  // the top bit makes it -1
      {"2147483647-1", true},
      {"2147483648-1", false},
      {"0000000000007-1", true},
      {std::string(5000, '0') + "7-1", true},
      {"A3-1", false},
      {"3A-1", false},
      {"三-1", false},
      {"３-1", false},
      {"7－1", false},
      // Quotes, a backslash and a marker travel inside the parameter.
      {"5-O'1", true},
      {"9-a\\'b", true},
      {"11-:code", true},
      // GBK characters whose trail byte is a backslash or a bar.
      {"3-" + Bytes("955c"), true},
      {"3-" + Bytes("957c"), true},
      {"4-" + Bytes("955c"), false},
      {Bytes("955c") + "-1", false},
      {"3-" + Repeat(Bytes("955c"), 2500), true},
      {"4-" + std::string(5000, 'a'), false},
  };
  return cases;
}

std::string Shown(const Value& code) {
  if (!code) return "NULL";
  std::string s = code->size() > 40 ? code->substr(0, 20) + "...(" + std::to_string(code->size()) + " bytes)" : *code;
  for (char& c : s)
    if (c == '\t') c = '~';
  return "\"" + s + "\"";
}

TEST(NewspaperCodeTest, PrefixBeforeTheFirstHyphenMustBeAPositiveOddInteger) {
  for (const CodeCase& c : CodeCases()) EXPECT_EQ(IsNewspaperCode(c.code.value_or("")), c.marked) << Shown(c.code);
}

// Box parts as Wine's message box dialog names them.
const int kBoxIcon = 0x0440;

bool HasIcon(HWND box) {
  HWND icon = GetDlgItem(box, kBoxIcon);
  return icon && SendMessageA(icon, STM_GETICON, 0, 0) != 0;
}

// Moves a box off the button that a test means to click, so that the click
// reaches the dialog and not the box; false when it still covers it.
bool MoveAside(HWND box, HWND button) {
  RECT b = driver::ScreenRect(box), t = driver::ScreenRect(button);
  const int y = t.bottom + 10 + (b.bottom - b.top) <= GetSystemMetrics(SM_CYSCREEN) ? t.bottom + 10 : 0;
  SetWindowPos(box, nullptr, b.left, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  b = driver::ScreenRect(box);
  POINT mid{(t.left + t.right) / 2, (t.top + t.bottom) / 2};
  return !PtInRect(&b, mid);
}

bool OnlyOk(HWND box) {
  return GetDlgItem(box, IDOK) && !GetDlgItem(box, IDCANCEL) && !GetDlgItem(box, IDYES) && !GetDlgItem(box, IDNO);
}

class CorrectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testreg::RemoveTarvelionix();
    testreg::StoreLogin("LibODBC", "libuser", "libpass");
    Restore();
    admin_.Reset();
  }
  void TearDown() override {
    program_.reset();
    Restore();
    admin_.Reset();
    testreg::RemoveTarvelionix();
  }

  // Whatever a test took away from the tables comes back, also after a
  // failed assertion. Only what was changed is altered: the program may
  // still hold a table open.
  void Restore() {
    admin_.Exec(
        "do $$ begin"
        " if to_regclass('dbo.lib_bkzd_away') is not null then"
        "   if to_regclass('dbo.lib_bkzd') is null then"
        "     alter table dbo.lib_bkzd_away rename to lib_bkzd;"
        "   else"
        "     drop table dbo.lib_bkzd_away;"  // the test server's set-up made a new one
        "   end if;"
        " end if;"
        " if exists (select from information_schema.columns where table_schema = 'dbo'"
        "   and table_name = 'lib_bkzd' and column_name = 'zd_code_away') then"
        "   alter table dbo.lib_bkzd rename column zd_code_away to zd_code;"
        " end if;"
        " if exists (select from information_schema.columns where table_schema = 'dbo'"
        "   and table_name = 'lib_bkzd' and column_name = 'zd_code' and data_type = 'integer') then"
        "   alter table dbo.lib_bkzd alter column zd_code type varchar;"
        " end if;"
        " end $$");
    admin_.Exec("grant select, update on dbo.lib_baokan, dbo.lib_bkzd, dbo.lib_bkzdtmp to libuser");
  }

  // Starts the program and waits for the correction dialog.
  HWND Start() {
    program_.reset(new Program);
    HWND dlg = program_->WaitWindow("TMorvanthelicMain", kTitle);
    if (dlg) {
      start_ = driver::FindChild(dlg, "TButton", kStart);
      quit_ = driver::FindChild(dlg, "TButton", kQuit);
    }
    return dlg;
  }
  Program& P() { return *program_; }

  // A message box of the program, waited for; nullptr when none came or the
  // program ended.
  HWND AwaitBox(DWORD ms = 30000) {
    HWND box = nullptr;
    Program::WaitFor(
        [&] {
          for (HWND h : P().TopWindows())
            if (driver::ClassOf(h) == "#32770") box = h;
          return box != nullptr || !P().Running();
        },
        ms);
    return box;
  }
  int Boxes() {
    int n = 0;
    for (HWND h : P().TopWindows()) n += driver::ClassOf(h) == "#32770";
    return n;
  }

  void ExpectDoneBox(HWND box) {
    ASSERT_NE(box, nullptr) << "no completion message";
    EXPECT_EQ(driver::WindowText(box), kDoneCaption);
    EXPECT_EQ(Program::MessageBoxText(box), kDoneText);
    EXPECT_FALSE(HasIcon(box));
    EXPECT_TRUE(OnlyOk(box));
  }
  // A click on the start button, the completion box confirmed, and the
  // program ends.
  void RunToCompletion() {
    driver::Click(start_);
    HWND box = AwaitBox();
    ASSERT_NO_FATAL_FAILURE(ExpectDoneBox(box));
    Program::ConfirmMessageBox(box);
    EXPECT_EQ(P().WaitExit(), 0);
  }
  // The standard error box: the failure's text with a full stop behind it
  // unless it ends in a character that sorts before ".", the title, OK and
  // an icon (the stop icon; which one can't be told from another process).
  void ExpectErrorBox(HWND box, const std::string& part) {
    ASSERT_NE(box, nullptr) << "no error box";
    EXPECT_EQ(driver::WindowText(box), kTitle);
    const std::string text = Program::MessageBoxText(box);
    EXPECT_NE(text.find(part), std::string::npos) << text;
    ASSERT_FALSE(text.empty());
    const unsigned char last = static_cast<unsigned char>(text.back());
    EXPECT_TRUE(last <= '.') << "no full stop behind: " << text;
    EXPECT_TRUE(HasIcon(box));
    EXPECT_TRUE(OnlyOk(box));
  }

  std::vector<Row> Table(const std::string& table) {
    std::vector<Row> rows = admin_.Rows(table);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  long Count(const std::string& sql) { return std::stol(admin_.Scalar(sql).value_or("0")); }
  long Marked(const std::string& table) {
    const bool baokan = table == "lib_baokan";
    return Count("select count(*) from dbo." + table + (baokan ? " where bk_sign = '0'" : " where zd_sign = '报纸'"));
  }

  // Rows as they must be after the passes over the tables named: those whose
  // code the test marks hold the newspaper value, the rest stay byte for byte.
  static std::vector<Row> After(const std::string& table, std::vector<Row> rows, bool (*marks)(const Value&)) {
    for (Row& r : rows)
      if (marks(r.first)) r.second = Newspaper(table);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // A table of n rows for a run long enough to act during it: every k-th
  // code has an odd prefix, the rest an even one; all not yet marked.
  void Fill(const std::string& table, int n, int k) {
    const bool baokan = table == "lib_baokan";
    admin_.Exec("insert into dbo." + table + " select case when n % " + std::to_string(k) +
                " = 0 then '3-' else '4-' end || n, " + (baokan ? "'1'" : "'杂志'") + " from generate_series(1, " +
                std::to_string(n) + ") n");
  }

  testdb::Admin admin_;
  std::unique_ptr<Program> program_;
  HWND start_ = nullptr, quit_ = nullptr;
};

bool ByCodeTable(const Value& code) {
  for (const CodeCase& c : CodeCases())
    if (c.code == code) return c.marked;
  ADD_FAILURE() << "unknown code " << Shown(code);
  return false;
}

// For the small fixtures: a single digit before the hyphen.
bool OddLeadingDigit(const Value& code) {
  return code && code->size() >= 2 && (*code)[1] == '-' && (*code)[0] >= '0' && (*code)[0] <= '9' &&
         ((*code)[0] - '0') % 2 == 1;
}
bool Never(const Value&) { return false; }

TEST_F(CorrectionTest, RunMarksTheRowsWhoseCodeHasAnOddPrefixInAllThreeTables) {
  ASSERT_EQ(Newspaper("lib_bkzd"), Bytes("b1a8d6bd")) << "the texts here are GBK";
  // Each table has every code once, with a kind taken in turn from its own
  // values, and 3-0017 and 4-0017 a second time already marked.
  const std::vector<std::vector<Value>> kinds = {
      {"1", "0", std::nullopt, "2"}, {"杂志", "报纸", std::nullopt, "期刊"}, {"杂志", "报纸", std::nullopt, "期刊"}};
  std::vector<Row> before[3];
  for (int t = 0; t < 3; ++t) {
    size_t i = t;
    for (const CodeCase& c : CodeCases()) before[t].emplace_back(c.code, kinds[t][i++ % 4]);
    before[t].emplace_back("3-0017", Newspaper(kTables[t]));
    before[t].emplace_back("4-0017", Newspaper(kTables[t]));
    admin_.Insert(kTables[t], before[t]);
  }
  ASSERT_EQ(Table("lib_bkzd"), After("lib_bkzd", before[1], Never)) << "the fixture keeps the bytes";

  HWND dlg = Start();
  ASSERT_NE(dlg, nullptr);
  RunToCompletion();

  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(kTables[t]);
    std::vector<Row> got = Table(kTables[t]), want = After(kTables[t], before[t], ByCodeTable);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << Shown(want[i].first);
  }
}

TEST_F(CorrectionTest, NoMatchAnywhereStillCompletes) {
  const std::vector<Row> rows[3] = {
      {{"4-1", "1"}, {"x-1", "1"}}, {{"8-1", "杂志"}, {"0-3", std::nullopt}}, {{"-3-1", "杂志"}, {"3", "杂志"}}};
  for (int t = 0; t < 3; ++t) admin_.Insert(kTables[t], rows[t]);
  ASSERT_NE(Start(), nullptr);
  RunToCompletion();
  for (int t = 0; t < 3; ++t) EXPECT_EQ(Table(kTables[t]), After(kTables[t], rows[t], Never)) << kTables[t];
}

// Pass 1 finds no rows, pass 2 reads integer codes as their text (none has
// a prefix of its own), and pass 3 still follows.
TEST_F(CorrectionTest, EmptyTableAndIntegerCodesLetTheRunGoOn) {
  admin_.Exec("alter table dbo.lib_bkzd alter column zd_code type integer using zd_code::integer");
  admin_.Exec("insert into dbo.lib_bkzd values (3, '杂志'), (-7, '杂志'), (-8, '期刊'), (null, '杂志')");
  const std::vector<Row> tmp = {{"3-1", "杂志"}, {"4-1", "杂志"}};
  admin_.Insert("lib_bkzdtmp", tmp);
  ASSERT_NE(Start(), nullptr);
  RunToCompletion();
  EXPECT_EQ(Table("lib_baokan"), std::vector<Row>());
  EXPECT_EQ(Table("lib_bkzdtmp"), After("lib_bkzdtmp", tmp, OddLeadingDigit));
  Restore();
  EXPECT_EQ(Table("lib_bkzd"), (std::vector<Row>{{std::nullopt, "杂志"}, {"-7", "杂志"}, {"-8", "期刊"}, {"3", "杂志"}}));
}

// A run that fails at pass 2 or 3 keeps what the passes before did, shows
// the failure and leaves the dialog open; the next run starts again at pass
// 1 and fails the same way, and once the tables are whole a run completes.
// One program goes through all of it.
TEST_F(CorrectionTest, FailedPassKeepsEarlierUpdatesAndLeavesTheDialogOpen) {
  const struct {
    const char* what;
    const char* breakIt;
    const char* shown;
    int runs;
    bool secondPassDone;
  } cases[] = {
      {"second table missing", "alter table dbo.lib_bkzd rename to lib_bkzd_away",
       "relation \"dbo.lib_bkzd\" does not exist", 2, false},
      {"code column missing", "alter table dbo.lib_bkzd rename column zd_code to zd_code_away",
       "column \"zd_code\" does not exist", 1, false},
      // Its select stays open after the failure, so the table can't be
      // altered until the next run: the update is refused instead.
      {"third table not writable", "revoke update on dbo.lib_bkzdtmp from libuser",
       "permission denied for table lib_bkzdtmp", 1, true},
  };
  // The third table holds codes that pass 1 matches: they show that each
  // pass updates its own table only.
  const std::vector<Row> baokan = {{"3-1", "1"}, {"4-1", "1"}, {"5-1", "1"}, {"3-1", "1"}};
  const std::vector<Row> bkzd = {{"3-1", "杂志"}, {"7-2", "杂志"}};
  const std::vector<Row> tmp = {{"3-1", "杂志"}, {"5-1", "杂志"}, {"6-1", "杂志"}};
  admin_.Insert("lib_baokan", baokan);
  admin_.Insert("lib_bkzd", bkzd);
  admin_.Insert("lib_bkzdtmp", tmp);
  HWND dlg = Start();
  ASSERT_NE(dlg, nullptr);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    admin_.Exec(c.breakIt);
    for (int run = 1; run <= c.runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      // Taken back before each run, so that every run shows it does pass 1
      // again.
      admin_.Exec("update dbo.lib_baokan set bk_sign = '1'");
      if (run == 1) {
        driver::Click(start_);
      } else {
        ASSERT_EQ(driver::FocusOf(dlg), start_);
        driver::TypeKey(dlg, VK_RETURN);
      }
      HWND box = AwaitBox();
      ExpectErrorBox(box, c.shown);
      // The box owns the dialog: a click on it starts nothing.
      ASSERT_TRUE(MoveAside(box, start_));
      driver::Click(start_);
      Sleep(300);
      EXPECT_EQ(Boxes(), 1);
      Program::ConfirmMessageBox(box);
      ASSERT_TRUE(Program::WaitFor([&] { return !IsWindow(box); }, 5000));
      Sleep(200);
      EXPECT_EQ(Boxes(), 0) << "no completion message after a failure";
      ASSERT_TRUE(P().Running());
      EXPECT_EQ(P().FindWindow("TMorvanthelicMain", kTitle), dlg);
      EXPECT_EQ(Table("lib_baokan"), After("lib_baokan", baokan, OddLeadingDigit));
    }
    Restore();
    EXPECT_EQ(Table("lib_bkzd"), After("lib_bkzd", bkzd, c.secondPassDone ? OddLeadingDigit : Never));
    EXPECT_EQ(Table("lib_bkzdtmp"), After("lib_bkzdtmp", tmp, Never));
    admin_.Exec("update dbo.lib_bkzd set zd_sign = '杂志'");
  }

  RunToCompletion();
  EXPECT_EQ(Table("lib_bkzd"), After("lib_bkzd", bkzd, OddLeadingDigit));
  EXPECT_EQ(Table("lib_bkzdtmp"), After("lib_bkzdtmp", tmp, OddLeadingDigit));
}

// A close asked for during a run that then fails ends the program once the
// error box is confirmed.
TEST_F(CorrectionTest, ExitDuringAFailingRunEndsAfterTheErrorBox) {
  Fill("lib_baokan", 10000, 200);
  admin_.Exec("alter table dbo.lib_bkzd rename to lib_bkzd_away");
  ASSERT_NE(Start(), nullptr);
  driver::Click(start_);
  ASSERT_TRUE(Program::WaitFor([&] { return Marked("lib_baokan") > 0; }));
  driver::Click(quit_);
  HWND box = AwaitBox();
  ExpectErrorBox(box, "lib_bkzd");
  EXPECT_EQ(Marked("lib_baokan"), 50) << "pass 1 went on to its end";
  Program::ConfirmMessageBox(box);
  EXPECT_EQ(P().WaitExit(), 0);
}

TEST_F(CorrectionTest, LostConnectionMidPassShowsAnErrorAndKeepsWhatWasDone) {
  Fill("lib_baokan", 30000, 20);
  const std::vector<Row> bkzd = {{"3-1", "杂志"}}, tmp = {{"5-1", "杂志"}};
  admin_.Insert("lib_bkzd", bkzd);
  admin_.Insert("lib_bkzdtmp", tmp);
  HWND dlg = Start();
  ASSERT_NE(dlg, nullptr);
  driver::Click(start_);
  ASSERT_TRUE(Program::WaitFor([&] { return Marked("lib_baokan") >= 50; }));
  admin_.KillToolSessions();
  HWND box = AwaitBox();
  ExpectErrorBox(box, "connection");
  const long done = Marked("lib_baokan");
  EXPECT_LT(done, 1500) << "the run stopped";
  Sleep(500);
  EXPECT_EQ(Marked("lib_baokan"), done);
  // Marked rows are matching ones; the rest is as it was.
  EXPECT_EQ(Count("select count(*) from dbo.lib_baokan where bk_sign = '0' and bk_code not like '3-%'"), 0);
  EXPECT_EQ(Count("select count(*) from dbo.lib_baokan where bk_sign <> '0' and bk_sign <> '1'"), 0);
  EXPECT_EQ(Table("lib_bkzd"), After("lib_bkzd", bkzd, Never));
  EXPECT_EQ(Table("lib_bkzdtmp"), After("lib_bkzdtmp", tmp, Never));
  Program::ConfirmMessageBox(box);
  Sleep(500);
  EXPECT_TRUE(P().Running());
  EXPECT_EQ(P().FindWindow("TMorvanthelicMain", kTitle), dlg);
  EXPECT_EQ(Boxes(), 0);
  driver::Click(quit_);
  EXPECT_EQ(P().WaitExit(), 0);
}

// ---- the dialog ---------------------------------------------------------------

TEST_F(CorrectionTest, EscapeDoesNothingAndExitWhileIdleWritesNothing) {
  const std::vector<Row> rows = {{"3-1", "1"}};
  admin_.Insert("lib_baokan", rows);
  HWND dlg = Start();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(driver::FocusOf(dlg), start_);
  driver::TypeKey(dlg, VK_ESCAPE);
  Sleep(500);
  EXPECT_TRUE(P().Running());
  EXPECT_EQ(Boxes(), 0);
  EXPECT_TRUE(IsWindowVisible(dlg));
  driver::Click(quit_);
  EXPECT_EQ(P().WaitExit(), 0);
  EXPECT_EQ(Table("lib_baokan"), rows);
}

TEST_F(CorrectionTest, EnterStartsTheRunAndTheCompletionBoxHoldsTheDialog) {
  const std::vector<Row> rows = {{"3-1", "1"}, {"4-1", "1"}};
  admin_.Insert("lib_baokan", rows);
  HWND dlg = Start();
  ASSERT_NE(dlg, nullptr);
  ASSERT_EQ(driver::FocusOf(dlg), start_) << "the focus starts on the first button";
  driver::TypeKey(dlg, VK_RETURN);
  HWND box = AwaitBox();
  ExpectDoneBox(box);
  EXPECT_EQ(Table("lib_baokan"), After("lib_baokan", rows, OddLeadingDigit));
  ASSERT_TRUE(MoveAside(box, quit_));
  driver::Click(quit_);
  Sleep(500);
  EXPECT_TRUE(P().Running()) << "the dialog took a click while the box was up";
  EXPECT_EQ(Boxes(), 1);
  Program::ConfirmMessageBox(box);
  EXPECT_EQ(P().WaitExit(), 0);
}

TEST_F(CorrectionTest, SecondStartDuringARunIsRefused) {
  Fill("lib_baokan", 10000, 200);
  Fill("lib_bkzd", 2000, 200);
  ASSERT_NE(Start(), nullptr);
  driver::Click(start_);
  ASSERT_TRUE(Program::WaitFor([&] { return Marked("lib_baokan") > 0; }));
  ASSERT_EQ(Marked("lib_bkzd"), 0) << "the run is too short to act during it";
  driver::Click(start_);
  driver::TypeKey(P().FindWindow("TMorvanthelicMain"), VK_RETURN);
  ASSERT_EQ(Boxes(), 0) << "the run ended before the second start";
  HWND box = AwaitBox();
  ExpectDoneBox(box);
  EXPECT_EQ(Marked("lib_baokan"), 50);
  EXPECT_EQ(Marked("lib_bkzd"), 10);
  Program::ConfirmMessageBox(box);
  ASSERT_TRUE(Program::WaitFor([&] { return !IsWindow(box); }, 5000));
  // A second run would show its own box now instead of ending.
  int seen = 0;
  Program::WaitFor(
      [&] {
        seen = std::max(seen, Boxes());
        return !P().Running();
      },
      15000);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(P().WaitExit(0), 0);
}

TEST_F(CorrectionTest, ExitDuringARunLetsAllThreePassesFinish) {
  Fill("lib_baokan", 10000, 200);
  Fill("lib_bkzd", 2000, 200);
  Fill("lib_bkzdtmp", 2000, 200);
  HWND dlg = Start();
  ASSERT_NE(dlg, nullptr);
  driver::Click(start_);
  ASSERT_TRUE(Program::WaitFor([&] { return Marked("lib_baokan") > 0; }));
  ASSERT_EQ(Marked("lib_bkzd"), 0) << "the run is too short to act during it";
  driver::Click(quit_);
  // The run lets messages through as it goes: the dialog answers and stays.
  DWORD_PTR answer = 0;
  EXPECT_NE(SendMessageTimeoutA(dlg, WM_NULL, 0, 0, SMTO_BLOCK, 500, &answer), 0);
  EXPECT_EQ(Boxes(), 0) << "the run ended before it was seen to answer";
  Sleep(200);
  EXPECT_TRUE(IsWindowVisible(dlg));
  HWND box = AwaitBox();
  ExpectDoneBox(box);
  EXPECT_EQ(Marked("lib_baokan"), 50);
  EXPECT_EQ(Marked("lib_bkzd"), 10);
  EXPECT_EQ(Marked("lib_bkzdtmp"), 10);
  Sleep(300);
  EXPECT_TRUE(P().Running()) << "the box waits for the operator";
  Program::ConfirmMessageBox(box);
  EXPECT_EQ(P().WaitExit(), 0);
}

}  // namespace
