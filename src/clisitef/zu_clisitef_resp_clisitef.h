// The response of a CliSiTef dialogue: values stored by field code, decoded by that code.
#pragma once

#include "clisitef/zu_clisitef_resp.h"
#include "platform/types.h"

namespace kestrom {

// Escapes every byte below 32 and from 128 upward as "\x" + two upper-case hexadecimal digits
// (a line feed becomes \x0A, "ç" in code page 1252 becomes \xE7).
AnsiString EscapaInformacaoCliSiTef(const AnsiString& Informacao);
// Undoes the escaping: while the text holds "\x", the two characters after its first
// occurrence are read as a hexadecimal byte (a blank when they are not one) and every
// occurrence of "\x" + those two characters becomes that byte. A byte so produced may start a
// new "\x", which is decoded in turn.
AnsiString DesEscapaInformacaoCliSiTef(const AnsiString& Informacao);

// Used by one thread at a time.
class TZuCliSiTefRespCliSiTef : public TZuCliSiTefResp {
 public:
  // Always true: a CliSiTef response exists only for a dialogue that ended with status 0.
  bool TransacaoAprovada() const override;
  // Decodes the CliSiTef field codes. ValorTotal is 899-103 + 130 (withdrawal) - 4029
  // (discount).
  void ConteudoToProperty() override;
  std::unique_ptr<TZuCliSiTefResp> NovaResposta() const override;

  // Stores one value CliSiTef reported for field code `Identificacao`, escaped, under sequence
  // 0, or, for fields 141 and 142, under the first sequence from 1 upward that is free.
  // Fields 121 and 122 set the receipt mark. An empty value removes the key.
  void GravaInformacao(int Identificacao, const AnsiString& Informacao);
};

}  // namespace kestrom
