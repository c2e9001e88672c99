// The values of a "/transaction" request and its result: the date of the payment to cancel and
// the amounts.
#pragma once

#include <optional>
#include <string>

#include "net/json_value.h"
#include "platform/currency.h"
#include "platform/datetime.h"

namespace kestrom {

// The client's date "yyyy-mm-dd hh:nn:ss" as a local date-time. The text is split at every
// single space (empty pieces count). The first piece must have exactly 10 characters: the year
// in characters 1-4, the month in 6-7, the day in 9-10 (5 and 8 are not looked at). A second
// piece, when there is one, must have at least 8 characters: the hour in characters 1-2, the
// minutes in 4-5, the seconds in 7-8; without it the time is midnight. Further pieces are
// ignored. Nothing when a part is not made of digits, the piece lengths do not fit, or the date
// or time does not exist (2024-02-30, 24:00:00, year 0000).
std::optional<TDateTime> ConvertTransactionDate(const std::string& text);

// What follows the quoted text in StrToCurr's failure message.
inline constexpr char kNotAFloatingPointValue[] = "' is not a valid floating point value";

// The amount written in `text` with "," as the decimal separator: optional surrounding blanks,
// an optional sign, decimal digits with at most one ",", at least one digit. Digits beyond the
// fourth decimal are rounded to nearest, ties to even. No thousands separator, no "." and no
// exponent. Throws Exception("'" + text + kNotAFloatingPointValue) for any other text and for an
// amount beyond the money range.
Currency StrToCurr(const std::string& text);

// The request's amount `value`: a JSON number read exactly from its JSON text (digits beyond
// the fourth decimal rounded to nearest, ties to even: 10.5 is 10,50, 1e2 is 100); any other
// value read from its text with StrToCurr, so that the string "10,50" is 10,50. Throws as
// StrToCurr, naming the JSON text of a number beyond the money range.
Currency ReadAmount(const JsonValue& value);

// `value` as a JSON number in its shortest exact form: a "." and at most four decimals, trailing
// zeros dropped (10,50 is 10.5, 100,00 is 100, 0,0001 is 0.0001, -2,5 is -2.5).
JsonValue AmountNumber(Currency value);

// The amount the fiscal-printer queries for the subtotal and the total report: rounded to whole
// units (halves away from zero), at least four digits, grouped by thousands with ".": 189.23
// gives 0.189, 1234567.5 gives 1.234.568.
std::string FormatWholeAmount(Currency value);

}  // namespace kestrom
