// Text helpers the whole system shares: trimming, digits, integers and zero padding. Each
// works on bytes; "digit" always means the ASCII digits 0 to 9.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrom {

// The characters std::isspace takes as white space in the C locale.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// `text` without its leading and trailing blanks, with the platform's notion of a blank: every
// byte from 0 to 32 (space and the control characters).
std::string Trim(std::string_view text);
// The part of `text` that Trim keeps, without a copy.
std::string_view TrimmedView(std::string_view text);
// `text` without its trailing blanks (as Trim).
std::string TrimRight(std::string_view text);
// `text` without the leading and trailing characters that `blanks` holds.
std::string Trim(std::string_view text, std::string_view blanks);

// True when `c` is one of the digits 0 to 9.
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// True when `text` is not empty and holds only digits.
bool AllDigits(std::string_view text);
// The number the `count` characters at `text[at]` write (`count` at most 9); nothing when the
// text ends before them or one of them is not a digit.
std::optional<int> DigitsAt(std::string_view text, size_t at, size_t count);

// The whole decimal integer `text` holds: one optional sign ("+" or "-"), then one digit or
// more and nothing else; nothing for anything else (blanks included) and for a value outside 64
// bits.
std::optional<int64_t> ParseInteger(std::string_view text);
// What follows the quoted text in StrToInt's failure message.
inline constexpr char kNotAnIntegerValue[] = "' is not a valid integer value";
// The 32-bit integer `text` holds as the platform's conversion reads it: leading spaces, then
// what ParseInteger takes. Throws Exception("'" + text + kNotAnIntegerValue) for anything else
// and for a value outside 32 bits.
int32_t StrToInt(const std::string& text);

// `text` left-padded with "0" to `width` characters; a text as long or longer stays as it is.
std::string ZeroPad(std::string_view text, size_t width);
// `text` left-padded with "0" to `width` characters, or its first `width` characters.
std::string ZeroPadOrCut(std::string_view text, size_t width);

}  // namespace kestrom
