#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "net/json_reader.h"
#include "net/json_value.h"
#include "net/json_writer.h"
#include "net/utf8.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// The compact text of what `text` parses to, or "(nothing)".
// The text read as a std::string (up to its storage's NUL), as a view and in place must agree.
std::string Reparsed(const std::string& text) {
  const std::optional<JsonValue> value = ParseJson(text);
  const std::optional<JsonValue> from_view = ParseJson(std::string_view(text));
  const std::optional<JsonValue> in_place = ParseJson(std::string(text));
  EXPECT_EQ(value, from_view) << "text: " << text.substr(0, 80);
  EXPECT_EQ(value, in_place) << "text: " << text.substr(0, 80);
  return value ? WriteJson(*value) : "(nothing)";
}

// `size` letters, a to z over and over.
std::string Letters(size_t size) {
  std::string letters(size, 'a');
  for (size_t i = 0; i < size; ++i) letters[i] = static_cast<char>('a' + i % 26);
  return letters;
}

std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReader, TakesOneWholeValueOrNothing) {
  struct Case {
    std::string text;
    std::string parsed;
  };
  const Case cases[] = {
      {"  \t\r\n{\"a\":1}", "{\"a\":1}"},
      {"{\"a\":1}\n", "{\"a\":1}"},
      {"{\"a\":1} x", "(nothing)"},
      {"{\"a\":1}{}", "(nothing)"},
      {std::string("{\"a\":1}\0", 8), "(nothing)"},
      {std::string("[\"a\0b\"]", 7), "(nothing)"},
      {"", "(nothing)"},
      {"   ", "(nothing)"},
      {"{\"a\":1", "(nothing)"},
      {"{'a':1}", "(nothing)"},
      {"{\"a\":01}", "(nothing)"},
      {"[1.]", "(nothing)"},
      {"tru", "(nothing)"},
      {"[\"\\ud800\"]", "(nothing)"},
      {"\"x\"", "\"x\""},
      {"7", "7"},
      {"[ 1 , true , false , null , \"s\" , { } , [ ] ]", "[1,true,false,null,\"s\",{},[]]"},
      // Numbers keep their JSON text.
      {"{\"n\":1.50E+3,\"m\":-0}", "{\"n\":1.50E+3,\"m\":-0}"},
      // Escapes resolve, and the writer brings them back in its own form.
      {"[\"\\u00e3\\ud83d\\ude00\\/\\\"\"]", "[\"\\u00E3\\uD83D\\uDE00\\/\\\"\"]"},
      // Escaped names, and a value after an escape-shortened string: parsed in place, the
      // unescaped text is written over the escapes it came from.
      {"{\"k\\u00e9\\n\":\"\\u0041\\u0042\",\"n\":[12,\"\\t\"]}",
       "{\"k\\u00E9\\n\":\"AB\",\"n\":[12,\"\\t\"]}"},
      // Invalid UTF-8 inside a string reads as U+FFFD.
      {"[\"a\xff"
       "z\"]",
       "[\"a\\uFFFDz\"]"},
      // Long strings are copied in blocks: a quote, an escape, a control character or a NUL
      // at each place within a block.
      {"[\"" + std::string(40, 'a') + "\"]", "[\"" + std::string(40, 'a') + "\"]"},
      {"[\"" + std::string(17, 'a') + "\\n" + std::string(20, 'b') + "\"]",
       "[\"" + std::string(17, 'a') + "\\n" + std::string(20, 'b') + "\"]"},
      {"[\"" + std::string(21, 'a') + "\n\"]", "(nothing)"},
      {"[\"" + std::string(30, 'a') + std::string(1, '\0') + "\"]", "(nothing)"},
      {"[\"" + std::string(30, 'a'), "(nothing)"},
      // A string of megabytes is taken a block at a time; invalid UTF-8 in it still reads as
      // U+FFFD.
      {"[\"" + Letters(3 << 20) + "\"]", "[\"" + Letters(3 << 20) + "\"]"},
      {"[\"" + Letters(3 << 20) + "\xff\"]", "[\"" + Letters(3 << 20) + "\\uFFFD\"]"},
      // In place, a string that fills half the text takes over the text's storage: as the root,
      // with escapes, deep inside containers that grow after it; two strings of half the text
      // each are copied.
      {"\"" + Letters(3 << 20) + "\"", "\"" + Letters(3 << 20) + "\""},
      {"[\"" + Letters(3 << 20) + "\\n\\u00e9\"]", "[\"" + Letters(3 << 20) + "\\n\\u00E9\"]"},
      {"{\"a\":1,\"b\":[true,{\"c\":\"x\",\"d\":\"" + Letters(3 << 20) +
           "\",\"e\":[1,2]},null],\"f\":\"y\"}",
       "{\"a\":1,\"b\":[true,{\"c\":\"x\",\"d\":\"" + Letters(3 << 20) +
           "\",\"e\":[1,2]},null],\"f\":\"y\"}"},
      {"[\"" + Letters(3 << 20) + "\",\"" + Letters(3 << 20) + "\"]",
       "[\"" + Letters(3 << 20) + "\",\"" + Letters(3 << 20) + "\"]"},
      {Nested(kMaxJsonDepth), Nested(kMaxJsonDepth)},
      {Nested(kMaxJsonDepth + 1), "(nothing)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Reparsed(c.text), c.parsed) << "text: " << c.text.substr(0, 80);
}

TEST(JsonReader, TellsANumberOutOfRangeFromOtherFailures) {
  struct Case {
    std::string text;
    JsonError error;
  };
  const Case cases[] = {
      {R"({"n":1e400})", JsonError::kNumberOutOfRange},
      {"[-1e400]", JsonError::kNumberOutOfRange},
      {"[1" + std::string(400, '0') + "]", JsonError::kNumberOutOfRange},
      {"[1e-400]", JsonError::kNone},  // a number too small to tell from 0 keeps its text
      {"[1.7976931348623157e308]", JsonError::kNone},
      {R"({"n":1)", JsonError::kSyntax},
      {"{} x", JsonError::kSyntax},
      {"{}", JsonError::kNone},
  };
  for (const Case& c : cases) {
    JsonError error = JsonError::kSyntax;
    const std::optional<JsonValue> value = ParseJson(c.text, &error);
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(value.has_value(), c.error == JsonError::kNone) << c.text;
    JsonError in_place_error = JsonError::kSyntax;
    EXPECT_EQ(ParseJson(std::string(c.text), &in_place_error), value) << c.text;
    EXPECT_EQ(in_place_error, c.error) << c.text;
  }
}

TEST(JsonReader, RoundTripKeepsMemberOrderAndDuplicates) {
  const std::string text =
      R"({"z":1,"a":{"y":[3,{"b":null}],"c":"x"},"z":2,"":"empty name","m":12.50})";
  EXPECT_EQ(Reparsed(text), text);
  const JsonValue value = *ParseJson(text);
  ASSERT_EQ(value.members().size(), 5u);
  EXPECT_EQ(value.members()[2].name, "z");
  EXPECT_EQ(value.Find("z")->text(), "1");
  EXPECT_EQ(value.Find("Z"), nullptr);
  EXPECT_EQ(value.Find("a")->Find("y")->items()[1].Find("b")->kind(), JsonValue::Kind::kNull);
}

TEST(JsonWriter, WritesPlainAsciiWithTheSystemsEscapes) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"Sessão criada com sucesso.", R"("Sess\u00E3o criada com sucesso.")"},
      {"a/b", R"("a\/b")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001F\x7f\""},
      {"\u0080€", R"("\u0080\u20AC")"},
      {"😀", R"("\uD83D\uDE00")"},
      {"a\xe2\x82z", R"("a\uFFFDz")"},
  };
  for (const Case& c : cases) {
    JsonValue object = JsonValue::Object();
    object.Add(c.text, c.text);
    EXPECT_EQ(WriteJson(object), "{" + c.written + ":" + c.written + "}") << "text: " << c.text;
  }
}

TEST(JsonValue, BuildersNestAndKeepOrder) {
  JsonValue reply = JsonValue::Object();
  reply.Add("type", "message");
  reply.Add("options", JsonValue::Array()).Append("one");
  JsonValue& item = reply.Add("item", JsonValue::Object());
  item.Add("amount", 12.5);
  item.Add("count", int64_t{-9007199254740993});
  item.Add("sum", 0.1 + 0.2);
  item.Add("big", 1e20);
  item.Add("nan", std::numeric_limits<double>::quiet_NaN());
  item.Add("none", nullptr);
  item.Add("flag", false);
  item.Add("size", size_t{3});
  reply.Add("type", "again");
  EXPECT_EQ(WriteJson(reply),
            R"({"type":"message","options":["one"],"item":{"amount":12.5,)"
            R"("count":-9007199254740993,"sum":0.3,"big":1E20,"nan":null,"none":null,)"
            R"("flag":false,"size":3},"type":"again"})");

  // Set replaces the first member of the name in place and appends an unknown name.
  reply.Set("type", "session");
  reply.Set("status", "created");
  EXPECT_EQ(WriteJson(reply).substr(0, 18), R"({"type":"session",)");
  EXPECT_EQ(reply.members()[3].value.text(), "again");
  EXPECT_EQ(reply.members()[4].name, "status");

  EXPECT_THROW(reply.Append(1), Exception);
  EXPECT_THROW(JsonValue("text").Add("a", 1), Exception);
}

TEST(Utf8, InvalidSequencesBecomeOneReplacementEach) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"ação €😀", "ação €😀"},
      {"\xff", "\uFFFD"},
      {"a\xe2\x82", "a\uFFFD"},                          // truncated
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xf0\x9f\x98x", "\uFFFDx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromUtf8(c.bytes), c.text) << "bytes: " << c.bytes;
    EXPECT_EQ(IsValidUtf8(c.bytes), c.bytes == c.text) << "bytes: " << c.bytes;
  }
}

TEST(Utf8, ASequenceIsFoundAtEveryPlaceOfAWordOfAscii) {
  // ASCII is checked 32 and 8 bytes at a time: each sequence at each offset within and across
  // blocks.
  for (size_t at = 0; at < 70; ++at) {
    const std::string before(at, 'a'), after(70 - at, 'b');
    EXPECT_EQ(ValidUtf8Prefix(before + "\xff" + after), at) << "at " << at;
    EXPECT_EQ(ValidUtf8Prefix(before + "\xe2\x82" + after), at) << "at " << at;
    EXPECT_EQ(FromUtf8(before + "\xff" + after), before + "\uFFFD" + after) << "at " << at;
    const std::string valid = before + "\xc3\xa3\xf0\x9f\x98\x80" + after;
    EXPECT_EQ(ValidUtf8Prefix(valid), valid.size()) << "at " << at;
  }
}

}  // namespace
}  // namespace kestrom
