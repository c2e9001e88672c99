// Integers read from request fields.
#include "controller/integer_text.h"

#include <gtest/gtest.h>

#include "platform/types.h"

namespace kestrom {
namespace {

// Leading spaces and one optional sign are accepted, and both 32-bit bounds are read exactly. The
// minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
TEST(StrToIntTest, ReadsSignedDecimalIntegersOfThirtyTwoBits) {
  EXPECT_EQ(StrToInt("77"), 77);
  EXPECT_EQ(StrToInt("  -7"), -7);
  EXPECT_EQ(StrToInt("+3"), 3);
  EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
}

// Trailing spaces, commas, hex, a doubled sign and values just one past either bound are all
// refused. The message quotes the text exactly as given, including an empty one.
TEST(StrToIntTest, RefusesAnythingElseNamingTheText) {
  for (const char* text : {"", " ", "-", "--1", "+-1", "4 ", "1,5", "0x10", "2147483648",
                           "-2147483649", "99999999999999999999"}) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + text + "' is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace kestrom
