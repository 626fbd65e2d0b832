// The data-access layer against the real test server (PostgreSQL through
// Wine's odbc32, unixODBC and psqlODBC), in process.
#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/DBTables.h"
#include "tests/support/Db.h"

namespace {

using testdb::Bytes;
using testdb::Row;

// Has a single marker, :code, and a fixed sign, so a test can tell which rows an update reached by
// looking for '报纸'. PostgreSQL takes a three-part table name only when the first part is the
// connected database, so the statement runs only while connected to paper.
const char* const kUpdate = "update paper.dbo.lib_bkzd set zd_sign='报纸' where zd_code=:code";

// Looks at the first character alone: "3-13" gives 3 and counts as odd, "0-40" gives 0 and does
// not. An empty code reads the terminating null and comes out as not odd.
bool OddPrefix(const std::string& code) { return (code[0] - '0') % 2 == 1; }

// Shared fixture. The tests build their databases and queries under root_, and TearDown frees them
// with it, also after a failed assertion. admin_ works outside the layer under test, so what it
// reports is the server's own state and not what the layer believes.
class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    admin_.Reset();
    root_ = new TComponent(nullptr);
  }
  void TearDown() override { delete root_; }

  // Returns the database still closed, so a test can attach events or change the alias before
  // Open. Queries find it by the name "TestDB" and hold no pointer from here.
  TDatabase* Database(const std::string& alias = "LibODBC", const std::string& password = "libpass") {
    auto* db = new TDatabase(root_);
    db->SetName("TestDB");
    db->SetDatabaseName("TestDB");
    db->SetAliasName(alias);
    db->SetLoginPrompt(false);
    db->Params().Add("USER NAME=libuser");
    db->Params().Add("PASSWORD=" + password);
    return db;
  }
  // Needs no open database: the name is looked up when the query runs. Passing another owner keeps
  // the query out of root_, for a test that looks after its lifetime itself.
  TQuery* Query(const char* name, TComponent* owner = nullptr) {
    auto* q = new TQuery(owner ? owner : root_);
    q->SetName(name);
    q->SetDatabaseName("TestDB");
    return q;
  }
  // Clearing and adding rebuilds the parameters even when the text is the same, so values have to
  // be set after this call, not before.
  static void SetText(TQuery* q, const std::string& sql) {
    q->SQL().Clear();
    q->SQL().Add(sql);
  }
  // The value is copied before Close, since the row is gone afterwards. There is no check for Eof,
  // so the statement must give at least one row. It replaces the text of q and leaves it closed.
  static std::string One(TQuery* q, const std::string& sql) {
    SetText(q, sql);
    q->Open();
    std::string v = q->Fields(0)->AsString();
    q->Close();
    return v;
  }
  // Signs by code, as the server holds them, sorted.
  std::vector<Row> Table(const char* table = "lib_bkzd") {
    auto rows = admin_.Rows(table);
    // A select without an order promises none, so the rows are sorted here, by code and then by
    // sign. Lists to compare with must be written in that same order.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  testdb::Admin admin_;
  TComponent* root_ = nullptr;
};

// ---- connecting -------------------------------------------------------------

using DatabaseTest = DataTest;

TEST_F(DatabaseTest, ConnectsWithTheLoginOfItsParamsLinesAndRegistersByName) {
  TDatabase* db = Database();
  // Made while the database is still closed, which shows that the link is made by name at the time
  // of opening.
  TQuery* q = Query("qrWho");
  db->Open();
  EXPECT_TRUE(db->Connected());
  // Asked for in lower case on purpose: the session's lookup ignores case.
  EXPECT_EQ(Session()->FindDatabase("testdb"), db);
  EXPECT_EQ(One(q, "select current_user"), "libuser");
  EXPECT_EQ(One(q, "select current_database()"), "paper");

  db->Close();
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(Session()->FindDatabase("TestDB"), nullptr);
  // The query's statement went with the old connection; a new one serves it.
  db->Open();
  EXPECT_EQ(One(q, "select current_user"), "libuser");
}

TEST_F(DatabaseTest, FailedConnectRaisesTheDriversTextAndLeavesItClosed) {
  const struct {
    const char* alias;
    const char* password;
    const char* text;
  } cases[] = {
      {"LibODBC", "wrong", "password authentication failed for user \"libuser\""},
      {"NoSuchSource", "libpass", "Data source name not found"},
      // The alias is a data source name only: spliced into a connection
      // string these would reach another database or driver.
      {"LibODBC;DATABASE=postgres", "libpass", "Data source name not found"},
      {"x;DRIVER=PostgreSQL ANSI", "libpass", "Data source name not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    TDatabase* db = Database(c.alias, c.password);
    bool after = false;
    db->AfterConnect = [&](TComponent*) { after = true; };
    try {
      db->Open();
      // FAIL would return from the test at once and skip the remaining cases and the delete below.
      ADD_FAILURE() << "connected";
    } catch (const EDBEngineError& e) {
      EXPECT_STREQ(e.ClassName(), "EDBEngineError");
      EXPECT_NE(e.Message().find(c.text), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(db->Connected());
    EXPECT_FALSE(after);
    EXPECT_EQ(Session()->FindDatabase("TestDB"), nullptr);
    // The next case makes another component called TestDB under the same root, so this one has to
    // go first.
    delete db;
  }
}

TEST_F(DatabaseTest, DriverManagerTextComesAsItIs) {
  TDatabase* db = Database("NoSuchSource");
  try {
    db->Open();
    FAIL() << "connected";
  } catch (const EDBEngineError& e) {
    // Compares the whole message, not a part of it, so a state code or any wording added around
    // the driver's text would show up here.
    EXPECT_EQ(e.Message(), "[unixODBC][Driver Manager]Data source name not found and no default driver specified");
  }
}

TEST_F(DatabaseTest, BeforeConnectSetsTheLoginWhileClosedAndAfterConnectSeesItOpen) {
  // Neither the alias nor the password could connect. The open succeeds only if both are read
  // after BeforeConnect has run.
  TDatabase* db = Database("NoSuchSource", "wrong");
  std::vector<std::string> log;
  db->BeforeConnect = [&](TComponent* sender) {
    EXPECT_EQ(sender, db);
    log.push_back(db->Connected() ? "before: open" : "before: closed");
    db->SetAliasName("LibODBC");
    // Without the Clear, the line with the wrong password would stay in the list ahead of the new
    // one.
    db->Params().Clear();
    db->Params().Add("USER NAME=libuser");
    db->Params().Add("PASSWORD=libpass");
  };
  db->AfterConnect = [&](TComponent* sender) {
    EXPECT_EQ(sender, db);
    log.push_back(db->Connected() ? "after: open" : "after: closed");
  };
  db->Open();
  db->Open();  // already open: nothing happens
  EXPECT_EQ(log, (std::vector<std::string>{"before: closed", "after: open"}));
  // The alias is fixed while connected: the attempt raises and the old value stays.
  EXPECT_THROW(db->SetAliasName("Other"), EDatabaseError);
  EXPECT_EQ(db->AliasName(), "LibODBC");
}

TEST_F(DatabaseTest, ExceptionInBeforeConnectStopsTheOpen) {
  TDatabase* db = Database();
  bool after = false;
  // An exception type foreign to the data layer, to show that it reaches the caller as thrown and
  // is not turned into a database error.
  db->BeforeConnect = [](TComponent*) { throw EConvertError("not now"); };
  db->AfterConnect = [&](TComponent*) { after = true; };
  try {
    db->Open();
    FAIL() << "opened";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "not now");
  }
  EXPECT_FALSE(db->Connected());
  EXPECT_FALSE(after);
  EXPECT_EQ(Session()->FindDatabase("TestDB"), nullptr);
}

TEST_F(DatabaseTest, DestroyingAnOpenDatabaseDisconnectsAndLeavesItsQueriesClosed) {
  TDatabase* db = Database();
  // The query belongs to this local owner, so it outlives the deleted database and can still be
  // asked about its state.
  TComponent other(nullptr);
  TQuery* q = Query("qrTmp", &other);
  db->Open();
  SetText(q, "select 1");
  q->Open();
  // Proves that the count sees the session while it is open; otherwise the zero expected at the
  // end would mean nothing.
  ASSERT_GE(admin_.ToolSessions(), 1);
  delete db;
  EXPECT_FALSE(q->Active());
  EXPECT_EQ(Session()->FindDatabase("TestDB"), nullptr);
  EXPECT_THROW(q->Open(), EDatabaseError);
  int left = -1;
  // The server ends a session some time after the client has gone, so the count is polled up to 50
  // times at 50 ms, about 2.5 seconds, and the loop stops early at zero.
  for (int i = 0; i < 50 && (left = admin_.ToolSessions()) != 0; ++i) Sleep(50);
  EXPECT_EQ(left, 0);
}

// A module as the program stores it: Connected comes first, before the
// alias and the login it needs.
class TDataTestModule : public TComponent {
 public:
  // The handlers are registered before the description is read, because the stored Connected opens
  // the database within this constructor and both events must be reachable by name by then.
  explicit TDataTestModule(std::vector<std::string>* log) : TComponent(nullptr), log_(log) {
    Handler("TestDBBeforeConnect", &TDataTestModule::TestDBBeforeConnect);
    Handler("TestDBAfterConnect", &TDataTestModule::TestDBAfterConnect);
    ReadDescription("TDATATESTMODULE");
  }
  void TestDBBeforeConnect(TComponent* sender) {
    auto* db = static_cast<TDatabase*>(sender);
    // Records what is already in place when the event fires. The suffix appears only if the open
    // comes while properties are still being read.
    log_->push_back("before " + db->AliasName() + " " + db->Params().Value("USER NAME") +
                    (db->Loading() ? " while loading" : ""));
  }
  void TestDBAfterConnect(TComponent*) { log_->push_back("after"); }

 private:
  // Not owned: the caller's vector must outlive the module.
  std::vector<std::string>* log_;
};

TEST_F(DatabaseTest, StoredConnectedOpensOnceTheDescriptionIsRead) {
  admin_.Insert("lib_bkzd", {{"3-1", "杂志"}, {"4-1", "杂志"}});
  std::vector<std::string> log;
  TDataTestModule module(&log);
  auto* db = dynamic_cast<TDatabase*>(module.FindComponent("TestDB"));
  auto* q = dynamic_cast<TQuery*>(module.FindComponent("qrStored"));
  ASSERT_TRUE(db && q);
  // The exact list shows one connect only, with alias and login already set and loading finished,
  // since " while loading" is absent.
  EXPECT_EQ(log, (std::vector<std::string>{"before LibODBC libuser", "after"}));
  EXPECT_TRUE(db->Connected());
  EXPECT_FALSE(db->LoginPrompt());
  ASSERT_EQ(q->ParamCount(), 1);
  q->ParamByName("code")->SetAsString("3-1");
  q->Open();
  EXPECT_EQ(q->FieldByName("zd_sign")->AsString(), "杂志");
}

// ---- queries ----------------------------------------------------------------

using QueryTest = DataTest;

TEST_F(QueryTest, FieldsGiveEachValueWholeAsText) {
  // An odd first byte puts the GBK pairs of the long code across every
  // boundary of the driver's pieces.
  std::string longCode = "a";
  for (int i = 0; i < 2499; ++i) longCode += "报";
  longCode += "z";
  // 1 + 2499 * 2 + 1 = 5000 holds only when 报 takes two bytes, so this also checks that the
  // literals are compiled as GBK.
  ASSERT_EQ(longCode.size(), 5000u);
  admin_.Insert("lib_bkzd", {{longCode, "报纸"}, {"1-a", std::nullopt}});
  Database()->Open();
  TQuery* q = Query("qrTmp");
  // Ordering by length puts the long code first and "1-a" second, which the checks below depend
  // on.
  SetText(q, "select zd_code, zd_sign, length(zd_code) as n, 1.5::float8 as f, null::int as nothing "
             "from paper.dbo.lib_bkzd order by length(zd_code) desc");
  q->Open();
  ASSERT_FALSE(q->Eof());
  EXPECT_EQ(q->FieldByName("zd_code")->AsString(), longCode);
  EXPECT_EQ(q->FieldByName("ZD_CODE")->AsString(), longCode);  // read twice, same text
  EXPECT_EQ(q->FieldByName("zd_sign")->AsString(), "报纸");
  // The server counts characters, not bytes: 1 + 2499 + 1 = 2501 for the 5000 bytes sent.
  EXPECT_EQ(q->FieldByName("n")->AsString(), "2501");
  EXPECT_EQ(q->FieldByName("f")->AsString(), "1.5");
  EXPECT_TRUE(q->FieldByName("nothing")->IsNull());
  // A null reads as an empty string, so only IsNull tells the two apart.
  EXPECT_EQ(q->FieldByName("nothing")->AsString(), "");
  q->Next();
  ASSERT_FALSE(q->Eof());
  // A short value after a long one in the same buffer.
  EXPECT_EQ(q->FieldByName("zd_code")->AsString(), "1-a");
  EXPECT_TRUE(q->FieldByName("zd_sign")->IsNull());
  EXPECT_EQ(q->FieldByName("zd_sign")->AsString(), "");
  EXPECT_EQ(q->FieldByName("n")->AsString(), "3");
  q->Next();
  EXPECT_TRUE(q->Eof());
}

TEST_F(QueryTest, MissingFieldNamesTheQueryAndTheField) {
  Database()->Open();
  TQuery* q = Query("qrTmp");
  SetText(q, "select zd_code from paper.dbo.lib_bkzd");
  q->Open();
  try {
    q->FieldByName("zd_kode");
    FAIL() << "found";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.ClassName(), "EDatabaseError");
    EXPECT_EQ(e.Message(), "qrTmp: Field 'zd_kode' not found");
  }
  // FindField answers a missing name with null, where FieldByName raises.
  EXPECT_EQ(q->FindField("zd_kode"), nullptr);
}

TEST_F(QueryTest, DriverFailureRaisesEngineErrorAndTheQueryStaysUsable) {
  Database()->Open();
  TQuery* q = Query("qrTmp");
  SetText(q, "select zd_code from paper.dbo.nope");
  try {
    q->Open();
    FAIL() << "opened";
  } catch (const EDBEngineError& e) {
    EXPECT_NE(e.Message().find("relation \"dbo.nope\" does not exist"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(q->Active());
  // The same object fails a second time, now through ExecSQL, before it is asked to run a good
  // statement on the same connection.
  SetText(q, "update paper.dbo.nope set zd_sign = 'x'");
  EXPECT_THROW(q->ExecSQL(), EDBEngineError);
  EXPECT_EQ(One(q, "select 'still here'"), "still here");
}

TEST_F(QueryTest, NeedsItsDatabaseOpenInTheSessionAndOpensNone) {
  TDatabase* db = Database();
  TQuery* q = Query("qrTmp");
  SetText(q, "select 1");
  // One name belongs to a database that exists but is closed, the other to none. Both give the
  // same message, as only open databases are found.
  for (const char* name : {"TestDB", "Nope"}) {
    SCOPED_TRACE(name);
    q->SetDatabaseName(name);
    try {
      q->Open();
      FAIL() << "opened";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.ClassName(), "EDatabaseError");
      EXPECT_EQ(e.Message(), std::string("qrTmp: Database '") + name + "' is not open");
    }
    EXPECT_THROW(q->ExecSQL(), EDatabaseError);
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(Session()->DatabaseCount(), 0);
  }
}

TEST_F(QueryTest, ChangingTheTextOrClosingTheDatabaseClosesTheQuery) {
  TDatabase* db = Database();
  db->Open();
  TQuery* q = Query("qrTmp");
  SetText(q, "select 1 as n");
  q->Open();
  // Adding a line is enough to close the query; the text need not be replaced as a whole.
  q->SQL().Add("union all select 2");
  EXPECT_FALSE(q->Active());
  q->Open();
  db->Close();
  EXPECT_FALSE(q->Active());
  // A closed query reports Eof, so a loop that runs until Eof ends instead of reading on.
  EXPECT_TRUE(q->Eof());
}

// The text sent has "?" for the markers and nothing else changed; a name
// used twice takes its value in both places.
TEST_F(QueryTest, ParametersGoInAsTextAndLiteralsStayAsWritten) {
  Database()->Open();
  TQuery* q = Query("qrTmp");
  // Here :v is a marker but the ::text after it is a cast, the quoted ':v ::x' is a literal, :V is
  // v again as case is ignored, and :nope sits in a comment. That leaves two parameters, v and w.
  SetText(q, "select :v::text as a, ':v ::x' as b, :V || '-' || :w as c -- :nope\n");
  ASSERT_EQ(q->ParamCount(), 2);
  q->ParamByName("v")->SetAsString("it's");
  q->ParamByName("w")->SetAsString("\\");
  q->Open();
  EXPECT_EQ(q->FieldByName("a")->AsString(), "it's");
  EXPECT_EQ(q->FieldByName("b")->AsString(), ":v ::x");
  EXPECT_EQ(q->FieldByName("c")->AsString(), "it's-\\");
}

TEST_F(QueryTest, AParameterMatchesExactlyTheRowsWithItsCode) {
  std::string longCode = "9-", longGbk = "9-";
  // Both long codes come to 5000 bytes: 2 + 4998 single bytes, and 2 + 2499 pairs.
  for (int i = 0; i < 4998; ++i) longCode += static_cast<char>('a' + i % 26);
  for (int i = 0; i < 2499; ++i) longGbk += Bytes("955c");
  // In this order the value outgrows its buffer and shrinks again.
  const std::string codes[] = {
      "7-1",
      "21-O'Brien",
      "21-O''Brien",
      longCode,
      longCode.substr(0, 4999) + "!",  // differs in the last byte only
      longGbk,
      "7-10",
      "7-1 ",
      "7-a\\b",
      "7-a\\\\b",
      Bytes("955c") + "-1",  // 昞: its trail byte is a backslash
      Bytes("955c5c") + "-1",
      Bytes("955c") + "'",
      Bytes("957c") + "-1",  // trail byte '|'
      "报纸",
      "5-%",
      "5-_",
      ":code",
      "?",
      "",
  };
  std::vector<Row> rows;
  // Every code is also a row, so a value that was trimmed, unescaped or read as a pattern would
  // mark a neighbour or miss its own row.
  for (const std::string& c : codes) rows.emplace_back(c, "old");
  rows.emplace_back("7-1", "old");  // a repeated code
  rows.emplace_back(std::nullopt, "old");
  admin_.Insert("lib_bkzd", rows);
  Database()->Open();
  TQuery* q = Query("qrTmp1");
  for (const std::string& code : codes) {
    SCOPED_TRACE("code of " + std::to_string(code.size()) + " bytes: " + code.substr(0, 20));
    // Puts all signs back, so that each round sees only its own marks.
    admin_.Exec("update dbo.lib_bkzd set zd_sign = 'old'");
    SetText(q, kUpdate);
    q->ParamByName("code")->SetAsString(code);
    q->ExecSQL();
    // Gives 2 for "7-1", which is stored twice, and 1 for each other code. The row with a null
    // code matches none, not even the empty string.
    const long long expected = std::count(rows.begin(), rows.end(), Row(code, "old"));
    EXPECT_EQ(q->RowsAffected(), expected);
    for (const Row& r : admin_.Rows("lib_bkzd")) {
      EXPECT_EQ(*r.second, r.first == code ? "报纸" : "old") << (r.first ? r.first->substr(0, 20) : "NULL");
    }
  }
}

TEST_F(QueryTest, ParametersFollowEveryChangeOfTheText) {
  // No database is opened in this test: parameters are found from the text alone, on the client.
  TQuery* q = Query("qrTmp1");
  const struct {
    const char* sql;
    std::vector<std::string> names;
  } cases[] = {
      {"where a = :a and b = :b", {"a", "b"}},
      {"where a = :a and b = :A", {"a"}},
      {"where x::int = :n and y = :n_2", {"n", "n_2"}},
      {"where s = ':no' and t = \":no\"", {}},
      {"where s = 'it''s :no' and t = :yes", {"yes"}},
      {"where s = E'\\' :no' and t = :yes", {"yes"}},
      {"where s = '报:no' and t = :yes", {"yes"}},
      {"-- :no\nwhere t = :yes /* :no */", {"yes"}},
      {"where t = time '12:30' and u = 1 :: int", {}},
      {"where t = :代码", {"代码"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    SetText(q, c.sql);
    std::vector<std::string> names;
    // Names come in order of first use and keep the spelling of that use: ":a ... :A" gives just
    // "a". A doubled quote, or a backslash before a quote in an E'' literal, does not end the
    // literal, so the :no after it is still skipped.
    for (int i = 0; i < q->ParamCount(); ++i) names.push_back(q->Params(i)->Name());
    EXPECT_EQ(names, c.names);
  }

  SetText(q, kUpdate);
  q->ParamByName("CODE")->SetAsString("1-1");
  EXPECT_TRUE(q->ParamByName("code")->Bound());
  SetText(q, kUpdate);  // cleared and filled again: the value goes
  EXPECT_FALSE(q->ParamByName("code")->Bound());
  SetText(q, "update paper.dbo.lib_bkzd set zd_sign = :sign");
  try {
    q->ParamByName("code");
    FAIL() << "found";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "qrTmp1: Parameter 'code' not found");
  }
}

TEST_F(QueryTest, ParameterWithoutValueIsRefused) {
  admin_.Insert("lib_bkzd", {{"1-1", "杂志"}});
  Database()->Open();
  TQuery* q = Query("qrTmp1");
  SetText(q, kUpdate);
  try {
    q->ExecSQL();
    FAIL() << "ran";
  } catch (const EDatabaseError& e) {
    // The message is the real proof. Had a null been sent instead, zd_code = null would match no
    // row and the table would look the same.
    EXPECT_EQ(e.Message(), "qrTmp1: No value for parameter 'code'");
  }
  EXPECT_EQ(Table(), (std::vector<Row>{{"1-1", "杂志"}}));
}

// psqlODBC prepares on the server under a name per statement; the server's
// own record of when it was prepared shows whether it was done again.
TEST_F(QueryTest, UnchangedUpdateTextIsNotPreparedAgain) {
  admin_.Insert("lib_bkzd", {{"1-1", "杂志"}, {"3-1", "杂志"}, {"5-1", "杂志"}});
  Database()->Open();
  TQuery* update = Query("qrTmp1");
  TQuery* plans = Query("qrPlans");
  // pg_prepared_statements lists only the current session's statements, so this query must share
  // the connection of the update. Its own text starts with "select" and so does not match the
  // pattern.
  auto prepared = [&] {
    SetText(plans, "select prepare_time::text || ' ' || statement from pg_prepared_statements "
                   "where statement like 'update paper.dbo.lib_bkzd%'");
    std::vector<std::string> out;
    for (plans->Open(); !plans->Eof(); plans->Next()) out.push_back(plans->Fields(0)->AsString());
    plans->Close();
    return out;
  };
  // Refills the text on each call, as a caller in a loop would. The values are lost each time, but
  // the prepared statement has to survive as long as the resulting text is the same.
  auto run = [&](const std::string& sql, const std::string& code) {
    SetText(update, sql);
    update->ParamByName("code")->SetAsString(code);
    update->ExecSQL();
  };
  run(kUpdate, "1-1");
  const std::vector<std::string> first = prepared();
  ASSERT_EQ(first.size(), 1u);
  // Longer values than the first one too: a bigger buffer is bound again,
  // the statement stays.
  for (const char* code : {"3-1", "5-1", "7-10000000000000000000000000000000000", "1-1"}) run(kUpdate, code);
  EXPECT_EQ(prepared(), first);

  const std::string changed = "update paper.dbo.lib_bkzd set zd_sign='期刊' where zd_code=:code";
  run(changed, "5-1");
  const std::vector<std::string> second = prepared();
  // Still one entry: the statement for the old text was dropped when the new one was prepared.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  // 5-1 was marked by the loop first and then changed by the second text. The long code matches no
  // row and leaves no trace.
  EXPECT_EQ(Table(), (std::vector<Row>{{"1-1", "报纸"}, {"3-1", "报纸"}, {"5-1", "期刊"}}));
}

// ---- walking a select while updating, on each kind of data source -----------

class QueryWalkTest : public DataTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(QueryWalkTest, UpdatesRunOnTheSameConnectionAndCommitOneByOne) {
  std::vector<Row> rows;
  // The digit before the dash is n % 10, so 13 becomes "3-13" and half of the 40 rows have an odd
  // prefix.
  for (int n = 1; n <= 40; ++n) rows.emplace_back(std::to_string(n % 10) + "-" + std::to_string(n), "杂志");
  rows.emplace_back("3-3", "杂志");  // the same code twice
  admin_.Insert("lib_bkzd", rows);
  Database(GetParam())->Open();
  TQuery* walk = Query("qrTmp");
  TQuery* update = Query("qrTmp1");
  SetText(walk, "select zd_code from paper.dbo.lib_bkzd");
  int walked = 0;
  long long marked = 0;
  std::vector<std::pair<std::string, std::string>> midway;  // (marked so far, marked on the server)
  for (walk->Open(); !walk->Eof(); walk->Next()) {
    ++walked;
    // Refers to the current row's text, so it is used up before Next moves the walk on.
    const std::string& code = walk->FieldByName("zd_code")->AsString();
    if (!OddPrefix(code)) continue;
    SetText(update, kUpdate);
    update->ParamByName("code")->SetAsString(code);
    update->ExecSQL();
    // The code 3-3 updates two rows at once, so its first visit adds 2. Its second visit would add
    // 2 again, although no more rows become marked.
    marked += update->RowsAffected();
    // With rows coming in the order inserted, samples fall at rows 7, 21 and 35, as 14 and 28 have
    // even prefixes. At row 7 the codes 1-1, 3-3, 5-5 and 7-7 have marked 1 + 2 + 1 + 1 = 5 rows.
    // The repeated 3-3 comes as row 41, after the last sample, so the sum and the server's count
    // can agree.
    if (walked % 7 == 0)
      midway.emplace_back(std::to_string(marked),
                          admin_.Scalar("select count(*) from dbo.lib_bkzd where zd_sign = '报纸'").value_or("?"));
  }
  walk->Close();
  EXPECT_EQ(walked, 41);
  // Each update took effect by itself, while the walk went on.
  ASSERT_FALSE(midway.empty());
  // admin_ counts from its own session, so updates held back in an open transaction would make its
  // figure the smaller one.
  for (const auto& m : midway) EXPECT_EQ(m.first, m.second);
  std::vector<Row> expected;
  for (const Row& r : rows) expected.emplace_back(r.first, OddPrefix(*r.first) ? "报纸" : "杂志");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Table(), expected);
}

TEST_P(QueryWalkTest, BackendKilledMidWalkRaisesEngineError) {
  std::vector<Row> rows;
  for (int n = 1; n <= 30; ++n) rows.emplace_back("1-" + std::to_string(n), "杂志");
  admin_.Insert("lib_bkzd", rows);
  TDatabase* db = Database(GetParam());
  db->Open();
  TQuery* walk = Query("qrTmp");
  TQuery* update = Query("qrTmp1");
  SetText(walk, "select zd_code from paper.dbo.lib_bkzd");
  std::string message;
  int walked = 0;
  try {
    // Killed after the sixth row: the end of a piece when the driver reads
    // three rows at a time, so there the next fetch meets the loss.
    for (walk->Open(); !walk->Eof(); walk->Next()) {
      SetText(update, kUpdate);
      update->ParamByName("code")->SetAsString(walk->FieldByName("zd_code")->AsString());
      update->ExecSQL();
      // The sessions are ended only after the sixth update has finished, so exactly six marks are
      // on the server whichever call meets the loss, the walk's Next or the following ExecSQL.
      if (++walked == 6) admin_.KillToolSessions();
    }
  } catch (const EDBEngineError& e) {
    message = e.Message();
  }
  EXPECT_NE(message.find("terminating connection due to administrator command"), std::string::npos)
      << "after " << walked << " rows: " << message;
  // Closing must work without a live connection, or the cleanup after a failure would raise a
  // second error.
  EXPECT_NO_THROW(walk->Close());
  EXPECT_NO_THROW(db->Close());
  EXPECT_FALSE(db->Connected());
  db->Open();
  // Both objects are used again after the loss. The count of 6 shows that the finished updates
  // were kept and nothing was run twice.
  EXPECT_EQ(One(walk, "select count(*) from paper.dbo.lib_bkzd where zd_sign = '报纸'"), "6");
}

// Each alias is handed to Database through GetParam, so both walk tests run once per data source,
// six runs in all.
INSTANTIATE_TEST_SUITE_P(DataSources, QueryWalkTest, ::testing::Values("LibODBC", "LibWholeResult", "LibSmallFetch"));

// ---- the layer's start and end -----------------------------------------------

using DataAccessTest = DataTest;

TEST_F(DataAccessTest, FinalizeClosesWhatIsOpenAndTheEngineStartsAgainOnUse) {
  // Called directly so that COM is started on this thread before the check below, without waiting
  // for a first connect.
  DataAccessInitialize();
  // The window thread's apartment: a free-threaded one is refused now.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  TDatabase* db = Database();
  TQuery* q = Query("qrTmp");
  db->Open();
  SetText(q, "select 1");
  q->Open();
  // Called with both the query and the database open, so it has to close them itself. The objects
  // stay alive, as root_ still owns them.
  DataAccessFinalize();
  EXPECT_FALSE(q->Active());
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(Session()->DatabaseCount(), 0);
  // COM was ended as often as it was started.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // Pairs the successful call above. The refused one earlier started nothing and needs no
  // counterpart; leaving this thread free-threaded would get in the way of the layer's next start.
  CoUninitialize();
  // No second DataAccessInitialize: opening the same database object is enough to bring the engine
  // back.
  db->Open();
  EXPECT_EQ(One(q, "select 2"), "2");
}

}  // namespace
