/*
 * Turns a handler's text into a JSON object, fetches required fields, and wraps an error text into
 * the {"type":"error"} reply. A missing field throws an Exception carrying the missing-field text.
 * GetFieldValue builds on GetField, and SendErrorMessage on BuildErrorMessage, so every reason
 * reaches the client in one shape.
 */
#include "controller/message_envelope.h"

#include <optional>

#include "controller/client_channel.h"
#include "controller/field_text.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "platform/types.h"

namespace kestrom {

JsonValue ParseMessageObject(std::string_view text) {
  std::optional<JsonValue> parsed = ParseJson(text);
  // Valid JSON whose top level is an array, string or number fails here with the same reason as
  // text that does not parse.
  if (!parsed || !parsed->IsObject()) throw Exception(kInvalidDataMessage);
  return std::move(*parsed);
}

std::string MissingFieldMessage(const std::string& name) {
  return kFieldNotFoundBefore + name + kFieldNotFoundAfter;
}

const JsonValue& GetField(const JsonValue& object, const std::string& name) {
  const JsonValue* value = object.Find(name);
  if (value == nullptr) throw Exception(MissingFieldMessage(name));
  return *value;
}

std::string GetFieldValue(const JsonValue& object, const std::string& name) {
  return JsonValueText(GetField(object, name));
}

std::string BuildErrorMessage(const std::string& message) {
  JsonValue reply = JsonValue::Object();
  reply.Add("type", "error");
  reply.Add("message", message);
  return WriteJson(reply);
}

void SendErrorMessage(ClientChannel& channel, const std::string& message) {
  channel.Send(BuildErrorMessage(message));
}

}  // namespace kestrom
