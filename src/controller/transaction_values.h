// Reading the values of a "/transaction" request: the date of the payment to cancel and the
// amount, both in the Brazilian regional forms the service works with.
#pragma once

#include <optional>
#include <string>

#include "platform/currency.h"
#include "platform/datetime.h"

namespace kestrom {

// The client's date "yyyy-mm-dd hh:nn:ss" rearranged into the regional form "dd/mm/yyyy
// hh:nn:ss". The text is split at every single space (empty pieces count). The first piece must
// have exactly 10 characters: characters 1-4 are the year, 6-7 the month, 9-10 the day (5 and 8
// are not checked). A second piece of at least 8 characters gives the time from its characters
// 1-2, 4-5 and 7-8; further pieces are ignored. A text that does not fit gives a text that
// StrToDateTimeRegional refuses ("Formato inválido", "Formato de data inválido", or the date
// followed by " Formato de hora inválido").
std::string ConvertTransactionDate(const std::string& text);

// The local date-time written as "dd/mm/yyyy" (midnight) or "dd/mm/yyyy hh:nn:ss", each part
// with exactly those digits; nothing for any other text or for a date or time that does not
// exist (31/02/2024, 24:00:00, year 0000).
std::optional<TDateTime> StrToDateTimeRegional(const std::string& text);

// The amount written in `text` with "," as the decimal separator: optional surrounding blanks,
// an optional sign, decimal digits with at most one ",", at least one digit. Digits beyond the
// fourth decimal are rounded to nearest, ties to even. No thousands separator, no "." and no
// exponent. Throws Exception("'" + text + "' is not a valid floating point value") for any
// other text and for an amount beyond the money range.
Currency StrToCurr(const std::string& text);

// The amount the fiscal-printer queries for the subtotal and the total report: rounded to whole
// units (halves away from zero), at least four digits, grouped by thousands with ".": 189.23
// gives 0.189, 1234567.5 gives 1.234.568.
std::string FormatWholeAmount(Currency value);

}  // namespace kestrom
