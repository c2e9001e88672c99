// What every message between the point-of-sale client and the controller shares: the reader of
// required fields and the error reply.
#pragma once

#include <string>
#include <string_view>

#include "controller/error_texts.h"
#include "net/json_value.h"

namespace kestrom {

class ClientChannel;

// Parses a handler's message text. Throws Exception(kInvalidDataMessage) when the text is not
// JSON or its top level is not an object.
JsonValue ParseMessageObject(std::string_view text);

// kFieldNotFoundBefore + name + kFieldNotFoundAfter: the reason given for a missing field.
std::string MissingFieldMessage(const std::string& name);

// The value of the first member of `object` named exactly `name`, with case. Throws
// Exception(MissingFieldMessage(name)) when there is none (or `object` is not an object).
const JsonValue& GetField(const JsonValue& object, const std::string& name);
// The text (JsonValueText) of GetField(object, name).
std::string GetFieldValue(const JsonValue& object, const std::string& name);

// The error reply {"type":"error","message":message} as JSON text.
std::string BuildErrorMessage(const std::string& message);

// Sends BuildErrorMessage(message) on `channel`. Throws what the channel's Send throws.
void SendErrorMessage(ClientChannel& channel, const std::string& message);

}  // namespace kestrom
