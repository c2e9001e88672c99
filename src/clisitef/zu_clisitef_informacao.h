// The value holder of one stored line value, with its typed views.
#pragma once

#include <cstdint>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/types.h"

namespace kestrom {

// Whole cents of `Valor`, halves rounded away from zero (12.345 gives 1235); any amount.
int64_t CentavosDe(Currency Valor);

// One stored value (8-bit text, code page 1252) and its typed views.
// Readers trim the text first and, for dates and times, keep only its digits; a text that does
// not convert reads as 0 (no reader throws). Writers store the canonical text; a zero value
// writes an empty text. Used by one thread at a time.
class TZuCliSiTefInformacao {
 public:
  const AnsiString& Nome() const { return FNome; }
  void SetNome(const AnsiString& Value) { FNome = Value; }

  // The stored text, unchanged.
  const AnsiString& AsString() const { return fInformacao; }
  void SetAsString(const AnsiString& Value) { fInformacao = Value; }

  // Decimal integer (32-bit); 0 when the trimmed text is not one.
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value);

  // Whole cents without separator: every "," and "." is removed and the digits read as cents
  // ("1.234,56" reads 1234.56, "12.5" reads 1.25). Writes the value x 100 rounded halves away
  // from zero, at least 3 digits ("005" for 0.05).
  double AsFloat() const;
  void SetAsFloat(double Value);

  // "DDMMYYYY".
  TDateTime AsDate() const;
  void SetAsDate(TDateTime Value);

  // "HHNNSS"; the result has no date part.
  TDateTime AsTime() const;
  void SetAsTime(TDateTime Value);

  // "DDMMHHNNSS"; the year read is the current year of the clock (kestrom::Now).
  TDateTime AsTimeStamp() const;
  void SetAsTimeStamp(TDateTime Value);

  // "YYYYMMDDHHNNSS".
  TDateTime AsTimeStampSQL() const;
  void SetAsTimeStampSQL(TDateTime Value);

 private:
  AnsiString fInformacao;
  AnsiString FNome;
};

}  // namespace kestrom
