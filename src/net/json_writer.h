// Writing a JsonValue as the JSON text that goes on the wire.
#pragma once

#include <string>

#include "net/json_value.h"

namespace kestrom {

// Compact JSON text of `value` (no blanks or line breaks), object members and array elements
// in order, numbers as their JSON text, booleans as true and false. The text is plain ASCII:
// strings escape `"` `\` `/` as \" \\ \/, backspace, tab, line feed, form feed and carriage
// return as \b \t \n \f \r, and every other character below 32 or above 127 as \u with four
// upper-case hexadecimal digits per UTF-16 code unit (ã is \u00E3; a character outside the
// Basic Multilingual Plane is a surrogate pair). Invalid UTF-8 is written as \uFFFD.
std::string WriteJson(const JsonValue& value);

}  // namespace kestrom
