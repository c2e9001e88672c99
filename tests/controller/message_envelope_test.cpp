/*
 * Tests reading a message field as text, refusing text that is not one JSON object, and building
 * the error reply. Field turns a thrown Exception into its message, so each case compares a single
 * string.
 */
#include "controller/message_envelope.h"

#include <gtest/gtest.h>

#include "net/json_reader.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// The field's text, or the failure's message.
std::string Field(const std::string& json, const std::string& name) {
  try {
    return GetFieldValue(ParseMessageObject(json), name);
  } catch (const Exception& e) {
    return e.what();
  }
}

TEST(GetFieldValue, ReadsEveryKindAsText) {
  const std::string message =
      R"({"route":"/version","n":12.5,"big":123456789012345678,"t":true,"z":null,)"
      R"("o":{"a":1},"a":[1],"d":"first","d":"second","":"empty name"})";
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"route", "/version"},
      {"n", "12,5"},
      {"big", "123456789012345678"},
      {"t", "true"},
      {"z", "null"},
      {"o", ""},
      {"a", ""},
      {"d", "first"},
      {"", "empty name"},
      {"Route", "Campo Route nao encontrado."},
      {"session_uuid", "Campo session_uuid nao encontrado."},
  };
  // Names match exactly: "Route" misses "route", the repeated "d" gives its first value, and an
  // empty name is an ordinary key.
  for (const auto& c : cases) EXPECT_EQ(Field(message, c.name), c.expected) << c.name;
}

TEST(ParseMessageObject, RefusesWhatIsNotAJsonObject) {
  // Arrays, scalars, null and an object followed by extra text all get kInvalidDataMessage.
  for (const char* text : {"", "not json", "[1,2]", "\"text\"", "12", "null", "{\"a\":1} x"}) {
    EXPECT_EQ(Field(text, "a"), kInvalidDataMessage) << text;
  }
}

TEST(BuildErrorMessage, WritesTypeThenMessageEscaped) {
  EXPECT_EQ(BuildErrorMessage("Sessão inválida."),
            R"({"type":"error","message":"Sess\u00E3o inv\u00E1lida."})");
  EXPECT_EQ(BuildErrorMessage("a/b \"c\""), R"({"type":"error","message":"a\/b \"c\""})");
}

}  // namespace
}  // namespace kestrom
