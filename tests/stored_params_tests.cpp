// The registry class and the reading of the stored connection parameters,
// against the real registry of the test prefix.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/registry/Registry.h"
#include "startup/unGlobal.h"
#include "tests/support/RegistryFixture.h"

namespace {

using Handed = std::vector<std::pair<StoredParam, std::string>>;

// Each test writes the values it needs below an absent key, and compares what the reader was
// handed, in order, with what it expects.
class StoredParamsTest : public ::testing::Test {
 protected:
  void SetUp() override { testreg::RemoveTarvelionix(); }
  void TearDown() override { testreg::RemoveTarvelionix(); }

  // Runs the reading procedure, recording what reached the reader even when
  // it stops with an error.
  bool Read(Handed* handed) {
    // Each value goes straight into the caller's vector, so those handed over before an exception
    // are still there after it. The result tells only whether there was a key to read.
    return ReadStoredParams([handed](StoredParam p, const std::string& v) { handed->emplace_back(p, v); });
  }
};

TEST_F(StoredParamsTest, AbsentKeyReadsNothingAndCreatesNothing) {
  Handed h;
  EXPECT_FALSE(Read(&h));
  EXPECT_TRUE(h.empty());
  EXPECT_FALSE(testreg::KeyExists("SOFTWARE\\Tarvelionix"));
}

TEST_F(StoredParamsTest, HandsOverTrimmedAliasAndDecodedLogin) {
  HKEY k = testreg::CreateParamsKey();
  // Only the ends are trimmed; the blank inside the alias has to survive.
  testreg::SetString(k, "ODBCNAME", " \tLib ODBC\r\n");
  // The blanks lie outside the encoded text, so they must be trimmed before decoding, or they
  // would count towards its length.
  testreg::SetString(k, "USERNAME", "  " + EncodeStoredLogin("libuser") + "\n");
  testreg::SetString(k, "PASSWORD", EncodeStoredLogin("密 码"), REG_EXPAND_SZ);
  RegCloseKey(k);
  Handed h;
  EXPECT_TRUE(Read(&h));
  EXPECT_EQ(h, (Handed{{StoredParam::OdbcName, "Lib ODBC"},
                       {StoredParam::UserName, "libuser"},
                       {StoredParam::Password, "密 码"}}));
}

// Unlike an absent key, a key without usable values gives true and three empty strings, so the
// reader still hears of each parameter. PASSWORD is not written at all here.
TEST_F(StoredParamsTest, MissingEmptyAndBlankValuesReadEmpty) {
  HKEY k = testreg::CreateParamsKey();
  testreg::SetString(k, "ODBCNAME", "   ");
  testreg::SetBinary(k, "USERNAME", "");  // no data: empty whatever its type
  RegCloseKey(k);
  Handed h;
  EXPECT_TRUE(Read(&h));
  EXPECT_EQ(h, (Handed{{StoredParam::OdbcName, ""}, {StoredParam::UserName, ""}, {StoredParam::Password, ""}}));
}

TEST_F(StoredParamsTest, AliasIsNeverDecodedAndExpandableTextStaysUnexpanded) {
  HKEY k = testreg::CreateParamsKey();
  // Ends in four digits, which would pass for encoded text if the alias were decoded like the
  // login.
  testreg::SetString(k, "ODBCNAME", "%SystemRoot%1357", REG_EXPAND_SZ);
  testreg::SetString(k, "USERNAME", "135");  // not a multiple of four: empty, silently
  RegCloseKey(k);
  Handed h;
  Read(&h);
  // Fatal, because the lines below index into the vector.
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].second, "%SystemRoot%1357");
  EXPECT_EQ(h[1].second, "");
}

TEST_F(StoredParamsTest, StopsAtTheFirstFailureKeepingWhatWasHandedOver) {
  const struct {
    const char* name;
    // Values are read in the order of the rows, so this is also the failing one's position: a bad
    // USERNAME leaves just the alias handed over.
    size_t handed;
    std::string message;
  } cases[] = {
      {"ODBCNAME", 0, "Invalid data type for 'ODBCNAME'"},
      {"USERNAME", 1, "'x' is not a valid integer value"},
      {"PASSWORD", 2, "'x' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testreg::RemoveTarvelionix();
    HKEY k = testreg::CreateParamsKey();
    testreg::SetString(k, "ODBCNAME", "LibODBC");
    testreg::SetString(k, "USERNAME", EncodeStoredLogin("u"));
    testreg::SetString(k, "PASSWORD", EncodeStoredLogin("p"));
    // The alias is not decoded, so no text could make it fail; only a wrong type does. For the
    // other two, "13x5" has the four characters a group needs and so gets as far as the number
    // conversion, which stops at x. A shorter text such as "135" would just read as empty.
    if (std::string(c.name) == "ODBCNAME")
      testreg::SetDword(k, "ODBCNAME", 7);
    else
      testreg::SetString(k, c.name, "13x5");
    RegCloseKey(k);
    Handed h;
    try {
      Read(&h);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(h.size(), c.handed);
  }
}

TEST_F(StoredParamsTest, KeyThatRefusesReadingCountsAsAbsent) {
  HKEY k = testreg::CreateParamsKey();
  testreg::SetString(k, "ODBCNAME", "LibODBC");
  RegCloseKey(k);
  // The list grants everyone write access to the key and nothing else, so the key exists but
  // cannot be opened for reading. The reader must then report false without an exception, just as
  // for a missing key.
  testreg::SetKeyDacl("SOFTWARE\\Tarvelionix\\Daz", "D:P(A;;KW;;;WD)");
  Handed h;
  EXPECT_FALSE(Read(&h));
  EXPECT_TRUE(h.empty());
}

TEST_F(StoredParamsTest, KeyThatOnlyQueriesStillReads) {
  // Only KEY_QUERY_VALUE granted: the key test fails, as the read access it
  // asks for includes enumeration. The read-only opening's last fallback is
  // exercised directly.
  HKEY k = testreg::CreateParamsKey();
  testreg::SetString(k, "ODBCNAME", "LibODBC");
  RegCloseKey(k);
  testreg::SetKeyDacl("SOFTWARE\\Tarvelionix\\Daz", "D:P(A;;CCRC;;;WD)");  // query value, read control
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.KeyExists("SOFTWARE\\Tarvelionix\\Daz"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Tarvelionix\\Daz"));
  EXPECT_EQ(reg.ReadString("ODBCNAME"), "LibODBC");
}

TEST_F(StoredParamsTest, RegistryClassReadsUpToTheFirstZeroAndReleasesItsKey) {
  HKEY k = testreg::CreateParamsKey();
  // The length is given because the literal alone would end at its first zero.
  const std::string withZero("ab\0cd", 5);
  RegSetValueExA(k, "Z", 0, REG_SZ, reinterpret_cast<const BYTE*>(withZero.data()), 5);
  // Three bytes without a terminator, which the registry stores as they are. The reading side has
  // to end the string itself.
  RegSetValueExA(k, "NOZERO", 0, REG_SZ, reinterpret_cast<const BYTE*>("xyz"), 3);
  RegCloseKey(k);
  {
    TRegistry reg;
    // A new object starts at the current user's root, so the root must be set before the key can
    // be found.
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(reg.Access(), static_cast<REGSAM>(KEY_ALL_ACCESS));
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.ReadString("Z"), "");  // no key open
    ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Tarvelionix\\Daz"));
    EXPECT_EQ(reg.ReadString("Z"), "ab");
    EXPECT_EQ(reg.ReadString("NOZERO"), "xyz");
    EXPECT_EQ(reg.ReadString("MISSING"), "");
    EXPECT_THROW(reg.WriteString("W", "v"), ERegistryException);  // opened read-only
    // A failed opening also gives up the key that was open before, so afterwards there is no
    // current key rather than the old one.
    EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE\\Tarvelionix\\Nowhere"));
    EXPECT_EQ(reg.CurrentKey(), nullptr);
  }
}

}  // namespace
