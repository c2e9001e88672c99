// One line of the key/value line format: key, " = ", value.
//
// A key is an identification (a non-negative integer) and a sequence (0 to 999): the
// identification in decimal, left-padded with "0" to at least three digits, "-", and the
// sequence in exactly three characters (899-001, 4029-012, 000-000). The value is 8-bit text
// (code page 1252) running to the end of the line.
#pragma once

#include <cstdint>

#include "clisitef/zu_clisitef_informacao.h"
#include "platform/types.h"

namespace kestrom {

// The separator between key and value.
inline constexpr char kSeparadorLinha[] = " = ";

// The formatted key of (Identificacao, Sequencia). A sequence longer than three digits keeps
// its first three characters.
AnsiString FormataChave(int Identificacao, int Sequencia);

// A parsed line. Used by one thread at a time.
class TZuCliSiTefLinha {
 public:
  // The line as set.
  const AnsiString& Linha() const { return fLinha; }
  // Stores `Value` and parses it. The separator " = " is looked for in the text followed by
  // one blank, so "899-001 =" has an empty value. Without a separator the value is empty and
  // identification and sequence are 0. With one, the key is the text before it and the value
  // everything after it; the identification is the key's text before its first "-" (or before
  // its fourth character when that "-" comes earlier), the sequence the three characters after
  // that point; either is 0 when it is not a number.
  void SetLinha(const AnsiString& Value);

  int16_t Identificacao() const { return fIdentificacao; }
  int16_t Sequencia() const { return fSequencia; }
  // The text before the separator; empty when there is none.
  AnsiString Chave() const;
  TZuCliSiTefInformacao& Informacao() { return fZuCliSiTefLinhaInformacao; }
  const TZuCliSiTefInformacao& Informacao() const { return fZuCliSiTefLinhaInformacao; }

 private:
  int16_t fIdentificacao = 0;
  TZuCliSiTefInformacao fZuCliSiTefLinhaInformacao;
  AnsiString fLinha;
  int16_t fSequencia = 0;
};

}  // namespace kestrom
