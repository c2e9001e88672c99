#include "controller/message_envelope.h"

#include <optional>

#include "controller/field_text.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "platform/types.h"
#include "service/client_connection.h"

namespace kestrom {

JsonValue ParseMessageObject(std::string_view text) {
  std::optional<JsonValue> parsed = ParseJson(text);
  if (!parsed || !parsed->IsObject()) throw Exception(kInvalidDataMessage);
  return std::move(*parsed);
}

std::string GetFieldValue(const JsonValue& object, const std::string& name) {
  const JsonValue* value = object.Find(name);
  if (value == nullptr) throw Exception("Campo " + name + " nao encontrado.");
  return JsonValueText(*value);
}

std::string BuildErrorMessage(const std::string& message) {
  JsonValue reply = JsonValue::Object();
  reply.Add("type", "error");
  reply.Add("message", message);
  return WriteJson(reply);
}

void SendErrorMessage(ClientConnection& connection, const std::string& message) {
  connection.SendClientMessage(BuildErrorMessage(message));
}

}  // namespace kestrom
