/*
 * Checks the text helpers and the stored-login coding without registry, window or database. Tables
 * of inputs drive most tests, and each failure case compares the full exception message, since
 * that text names the offending input. The login tests work from the round trip and from relations
 * between codes, so they do not spell out the substitution digits. The last test checks the code
 * page that the byte expectations rest on.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/SysUtils.h"
#include "startup/unGlobal.h"

namespace {

// value counts only where ok is true; the refused rows carry 0 as a filler.
struct IntCase {
  const char* text;
  bool ok;
  int value;
};

// Code prefixes as the correction meets them, and the conversion's edges.
const IntCase kIntCases[] = {
    {"3", true, 3},           {"007", true, 7},
    {"+7", true, 7},          {"  7", true, 7},
    {"-7", true, -7},         {"0000000000007", true, 7},
    {"2147483647", true, 2147483647},
    {"-2147483648", true, -2147483647 - 1},
    {"$1F", true, 31},        {"x7", true, 7},
    {"X7", true, 7},          {"0x7", true, 7},
    {"0X7", true, 7},         {"0x10", true, 16},
    {"$7FFFFFFF", true, 2147483647},
    {"$FFFFFFFF", true, -1},  {"$ffffffff", true, -1},
    {"$000000001", true, 1},  {"  $a", true, 10},
    {"7 ", false, 0},         {"\t7", false, 0},
    {"", false, 0},           {" ", false, 0},
    {"-", false, 0},          {"+", false, 0},
    {"$", false, 0},          {"0x", false, 0},
    {"x", false, 0},          {"+$7", false, 0},
    {"-0x7", false, 0},       {"2147483648", false, 0},
    {"-2147483649", false, 0}, {"99999999999999999999", false, 0},
    {"$100000000", false, 0}, {"A3", false, 0},
    {"3A", false, 0},         {"00x10", false, 0},
    {"三", false, 0},          {"３", false, 0},
    {"1.0", false, 0},        {"7\n", false, 0},
};

// A refused text must appear whole in the message, leading blanks included, because StrToInt
// reports its argument and not the part left after skipping.
TEST(StrToInt, ConvertsExactlyTheIntegerForms) {
  for (const IntCase& c : kIntCases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    if (c.ok) {
      EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
      try {
        StrToInt(c.text);
        // Records the failure and goes on, so the remaining rows are still tried.
        ADD_FAILURE() << "converted";
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), std::string("'") + c.text + "' is not a valid integer value");
        EXPECT_STREQ(e.ClassName(), "EConvertError");
      }
    }
  }
}

// The input with zero bytes is built with an explicit length of 4, as a plain literal would end at
// its first zero. In the last row the trail byte 0x40 lies above 0x20, so the pair stays whole.
TEST(Trim, RemovesControlBytesAndBlanksAtBothEndsOnly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {std::string("\0\0x\0", 4), "x"},
      {"  a b  ", "a b"},
      {"\tLibODBC\r\n", "LibODBC"},
      {"\x1f" "abc" "\x20", "abc"},
      {" 报纸 ", "报纸"},  // GBK B1 A8 D6 BD: every byte above 0x20
      {"\x81\x40", "\x81\x40"},
  };
  // The message gives the length and not the text, because some inputs hold control and zero
  // bytes.
  for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << "input of " << c.in.size() << " bytes";
}

// The quote 0x27 and the bracket 0x29 sort before the stop 0x2E and get none. The letter x and the
// high trail byte of the GBK text sort after it and get one.
TEST(WithFullStop, AddsOneOnlyAfterCharactersSortingAfterTheStop) {
  EXPECT_EQ(WithFullStop("'X' is not a valid integer value"), "'X' is not a valid integer value.");
  EXPECT_EQ(WithFullStop("Invalid data type for 'ODBCNAME'"), "Invalid data type for 'ODBCNAME'");
  EXPECT_EQ(WithFullStop("Failed to create key SOFTWARE\\Tarvelionix"),
            "Failed to create key SOFTWARE\\Tarvelionix.");
  EXPECT_EQ(WithFullStop("done."), "done.");
  EXPECT_EQ(WithFullStop("(1)"), "(1)");
  EXPECT_EQ(WithFullStop(""), "");
  EXPECT_EQ(WithFullStop("出错"), "出错.");
}

TEST(StoredLogin, RoundTripsEveryByteValue) {
  std::string all;
  // All 256 values, the zero byte included, so this sample encodes to 1024 digits.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string samples[] = {"", all, "sa", "报纸杂志", std::string("\0\0", 2), " \t x"};
  for (const std::string& s : samples) {
    const std::string enc = EncodeStoredLogin(s);
    // Four digits per byte is what lets the decoder cut its input into groups without separators.
    ASSERT_EQ(enc.size(), s.size() * 4);
    EXPECT_EQ(enc.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(DecodeStoredLogin(enc), s);
  }
}

TEST(StoredLogin, EncodesEachByteHighBitsFirstWithFourDistinctDigits) {
  // Bytes whose two-bit groups are all 0, all 1, all 2 and all 3 give the
  // four substitution digits, each repeated.
  const std::string d0 = EncodeStoredLogin(std::string(1, '\x00'));
  const std::string d1 = EncodeStoredLogin("\x55");
  const std::string d2 = EncodeStoredLogin("\xAA");
  const std::string d3 = EncodeStoredLogin("\xFF");
  for (const std::string* d : {&d0, &d1, &d2, &d3}) {
    ASSERT_EQ(d->size(), 4u);
    EXPECT_EQ(*d, std::string(4, (*d)[0]));
  }
  // The size is fixed by the four characters listed; the six comparisons below are what prove the
  // digits distinct, without which decoding could not be unique.
  EXPECT_EQ(std::string({d0[0], d1[0], d2[0], d3[0]}).size(), 4u);
  EXPECT_NE(d0[0], d1[0]);
  EXPECT_NE(d0[0], d2[0]);
  EXPECT_NE(d0[0], d3[0]);
  EXPECT_NE(d1[0], d2[0]);
  EXPECT_NE(d1[0], d3[0]);
  EXPECT_NE(d2[0], d3[0]);
  // 0x1B is groups 0,1,2,3 from the high bits down.
  EXPECT_EQ(EncodeStoredLogin("\x1B"), std::string({d0[0], d1[0], d2[0], d3[0]}));
  // A GBK character: the lead byte's four digits first.
  EXPECT_EQ(EncodeStoredLogin("报"), EncodeStoredLogin("\xB1") + EncodeStoredLogin("\xA8"));
  // Four digits for zero must come back as a text of one zero byte, not as the empty text.
  EXPECT_EQ(DecodeStoredLogin(d0), std::string(1, '\0'));
}

// The length test comes before any character is read, so "abcdef" gives the empty text although it
// holds no digit and would otherwise throw.
TEST(StoredLogin, LengthNotAMultipleOfFourDecodesToEmptyWithoutLooking) {
  for (const char* s : {"1", "13", "135", "13571", "abcdef", "x y z"}) EXPECT_EQ(DecodeStoredLogin(s), "") << s;
  EXPECT_EQ(DecodeStoredLogin(""), "");
}

// Each text has a length divisible by four, so it passes the length test and reaches the digits.
// The first case fails only in its second group; the fifth is padded to 8 characters and must name
// x, not the later y or B.
TEST(StoredLogin, NonDigitFailsNamingTheFirstOne) {
  const std::string good = EncodeStoredLogin("a");
  const struct {
    std::string text;
    std::string named;
  } cases[] = {
      {good + "13a7", "a"},
      {"1 35", " "},
      {"+135", "+"},
      {"13-5", "-"},
      {good.substr(0, 2) + "xy" + "B" + "777", "x"},
      {"13\xB1\xA8", "\xB1"},
  };
  for (const auto& c : cases) {
    try {
      std::string r = DecodeStoredLogin(c.text);
      ADD_FAILURE() << "decoded " << c.text << " to " << r.size() << " bytes";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + c.named + "' is not a valid integer value");
    }
  }
}

}  // namespace

#include <windows.h>

TEST(Environment, TextsAreInTheGbkCodePage) {
  // Every text of the program is a GBK byte string; the tests mean nothing
  // under another ANSI code page.
  EXPECT_EQ(GetACP(), 936u);
  // Checks the bytes the compiler put into the literal, which the machine's code page above says
  // nothing about.
  EXPECT_EQ(std::string("报纸"), std::string("\xB1\xA8\xD6\xBD"));
}
