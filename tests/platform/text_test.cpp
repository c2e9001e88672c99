// The shared text helpers: trimming, digits, integers and zero padding.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/types.h"

namespace kestrom {
namespace {

// Trim alone drops every byte from 0 to 32, NUL included; kWhiteSpace keeps NUL and other low
// control bytes but drops CR and LF; no variant trims a byte above 127.
TEST(Trim, RemovesTheBlanksOfEachVariant) {
  struct Case {
    std::string text;
    std::string platform;   // Trim: every byte from 0 to 32
    std::string white;      // Trim(text, kWhiteSpace)
    std::string space_tab;  // Trim(text, " \t")
  };
  const Case cases[] = {
      {"", "", "", ""},
      {" \t ", "", "", ""},
      {"  a b  ", "a b", "a b", "a b"},
      {"\r\nx\n", "x", "x", "\r\nx\n"},
      {std::string("\0\x01x\x1f", 4), "x", std::string("\0\x01x\x1f", 4),
       std::string("\0\x01x\x1f", 4)},
      {"\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trim(c.text), c.platform) << "[" << c.text << "]";
    EXPECT_EQ(Trim(c.text, kWhiteSpace), c.white) << "[" << c.text << "]";
    EXPECT_EQ(Trim(c.text, " \t"), c.space_tab) << "[" << c.text << "]";
  }
  // TrimRight keeps the leading blank.
  EXPECT_EQ(TrimRight(" a \r\n"), " a");
}

TEST(Digits, ReadOnlyTheDigitsAskedFor) {
  struct Case {
    const char* text;
    size_t at, count;
    std::optional<int> value;
  };
  // DigitsAt needs exactly count digits from at; a sign, blank or other non-digit gives no value,
  // as does a range running past the end or starting beyond it even with count 0, while an empty
  // range at the end gives 0.
  const Case cases[] = {
      {"05/03/2025", 0, 2, 5},  {"05/03/2025", 6, 4, 2025},     {"05/03/2025", 2, 2, {}},
      {"05/03/2025", 8, 3, {}}, {"05/03/2025", 11, 0, {}},      {"+5", 0, 2, {}},
      {" 5", 0, 2, {}},         {"123456789", 0, 9, 123456789}, {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DigitsAt(c.text, c.at, c.count), c.value) << c.text << " at " << c.at;
  }
  for (const char* text : {"0", "0123456789"}) EXPECT_TRUE(AllDigits(text)) << text;
  // Empty text is not all digits.
  for (const char* text : {"", "1a", " 1", "-1", "1.0"}) EXPECT_FALSE(AllDigits(text)) << text;
}

TEST(ParseInteger, TakesOneSignAndDigitsOfSixtyFourBits) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  // At most one sign, then decimal digits only; one more than INT64_MAX gives no value, and
  // blanks, separators and a hex prefix are refused.
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {"+3", 3},
      {"-42", -42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", {}},
      {"", {}},
      {"+", {}},
      {"-", {}},
      {"+-5", {}},
      {"-+5", {}},
      {"--5", {}},
      {" 5", {}},
      {"5 ", {}},
      {"1,5", {}},
      {"0x10", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << "[" << c.text << "]";
}

// Leading blanks are skipped here, unlike ParseInteger; the range is that of int32.
TEST(StrToInt, ReadsSignedDecimalIntegersOfThirtyTwoBits) {
  EXPECT_EQ(StrToInt("77"), 77);
  EXPECT_EQ(StrToInt("  -7"), -7);
  EXPECT_EQ(StrToInt("+3"), 3);
  EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
}

TEST(StrToInt, RefusesAnythingElseNamingTheText) {
  for (const char* text : {"", " ", "-", "--1", "+-1", "4 ", "\t4", "1,5", "0x10", "2147483648",
                           "-2147483649", "99999999999999999999"}) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const Exception& e) {
      // The message quotes the text exactly as given.
      EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid integer value");
    }
  }
}

TEST(ZeroPad, PadsToTheWidthAndCutsOnlyWhenAsked) {
  struct Case {
    const char* text;
    size_t width;
    const char* padded;
    const char* padded_or_cut;
  };
  // ZeroPad never shortens, and ZeroPadOrCut keeps the first width characters; padding is a plain
  // left fill, so "-5" becomes "0-5".
  const Case cases[] = {
      {"", 2, "00", "00"},           {"7", 3, "007", "007"},  {"12", 2, "12", "12"},
      {"12345", 4, "12345", "1234"}, {"-5", 3, "0-5", "0-5"}, {"abc", 0, "abc", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZeroPad(c.text, c.width), c.padded) << c.text << " to " << c.width;
    EXPECT_EQ(ZeroPadOrCut(c.text, c.width), c.padded_or_cut) << c.text << " to " << c.width;
  }
}

}  // namespace
}  // namespace kestrom
