/*
 * Checks that JsonValueText turns each JSON value kind into text: strings unescaped, integers
 * digit for digit even beyond 64 bits, other numbers with a comma before the fraction and exponent
 * form at large or small magnitudes, booleans and null by name, and objects and arrays as empty
 * text.
 */
#include "controller/field_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/json_reader.h"

namespace kestrom {
namespace {

TEST(JsonValueText, ReadsEveryKindAsText) {
  struct Case {
    std::string json;
    std::string text;
  };
  // For example, "1234567890123e-2" is 12345678901.23 and reads "12345678901,23"; "1e15" switches
  // to "1E15", while "0.0001" stays plain and "0.00001" becomes "1E-5".
  const Case cases[] = {
      {R"("abc")", "abc"},
      {R"("a\/b\u00e3")", "a/bã"},
      {"123456789012", "123456789012"},
      {"-12345678901", "-12345678901"},
      {"123456789012345678901234", "123456789012345678901234"},
      {"12345678901E2", "1234567890100"},
      {"1000000000000e-3", "1000000000"},
      {"1234567890123e-2", "12345678901,23"},
      {"12345678901e200", "1,2345678901E210"},
      {"12345678901e300", "INF"},
      {"12345678901234567.0", "1,23456789012346E16"},
      {"99999999999.5", "99999999999,5"},
      {"0.5", "0,5"},
      {"3", "3"},
      {"3.0", "3"},
      {"1e3", "1000"},
      {"12.5", "12,5"},
      {"-12.50", "-12,5"},
      {"-0.0", "0"},
      {"0.1", "0,1"},
      {"1e15", "1E15"},
      {"0.0001", "0,0001"},
      {"0.00001", "1E-5"},
      {"1.5e-10", "1,5E-10"},
      {"1e-400", "0"},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"{\"a\":1}", ""},
      {"[1,2]", ""},
  };
  for (const Case& c : cases) {
    const std::optional<JsonValue> value = ParseJson(c.json);
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(JsonValueText(*value), c.text) << "json: " << c.json;
  }
}

// With a name given twice, Find returns the first member.
TEST(JsonValueText, DuplicateNamesReadTheFirst) {
  EXPECT_EQ(JsonValueText(*ParseJson(R"({"v":1,"v":2})")->Find("v")), "1");
}

}  // namespace
}  // namespace kestrom
