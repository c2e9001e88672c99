// How a JSON value reads as text: the form every handler receives its request fields in, with
// the regional decimal separator in fractional numbers.
#pragma once

#include <string>

#include "net/json_value.h"

namespace kestrom {

// The text of `value`:
// - a string: its content;
// - a number whose JSON text has 12 or more characters and no ".": the integer it stands for,
//   in decimal without separators (123456789012345678 stays exact). An exponent form that is
//   not an integer, or lies outside 64-bit integers, reads as the next case;
// - any other number: the general number format (general_number.h) with the regional decimal
//   separator: 3.0 gives 3, 1e3 gives 1000, 12.5 gives 12,5, 0.5 gives 0,5;
// - true, false, null: "true", "false", "null";
// - an object or an array: the empty text.
std::string JsonValueText(const JsonValue& value);

}  // namespace kestrom
