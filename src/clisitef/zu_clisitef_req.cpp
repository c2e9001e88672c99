/*
 * Keeps the typed fields of a request and mirrors each one into key/value content under its
 * identification with sequence 000. Most setters format the value into the shared scratch holder
 * fInformacao and then call GravaCampo, which writes the holder's current text. Each setter
 * therefore overwrites the scratch value, and GravaCampo must come right after the holder is set.
 * Clear empties only the content and the ID.
 */
#include "clisitef/zu_clisitef_req.h"

#include "clisitef/zu_clisitef_texto.h"
#include "platform/cp1252.h"

namespace kestrom {
void TZuCliSiTefReq::Clear() {
  fConteudo.Clear();
  // The content was just emptied, and ID 0 formats as empty text.
  SetID(0);
}

void TZuCliSiTefReq::GravaInformacao(int Identificacao, int Sequencia,
                                     const AnsiString& Informacao) {
  fConteudo.GravaInformacao(Identificacao, Sequencia, Informacao);
}

void TZuCliSiTefReq::GravaCampo(int Identificacao) {
  // Always writes sequence 0, using whatever text the scratch holder has at the moment of the
  // call.
  fConteudo.GravaInformacao(Identificacao, 0, fInformacao);
}

void TZuCliSiTefReq::GravaTexto(int Identificacao, const std::string& Texto) {
  // Fields hold UTF-8; the text is converted to code page 1252 here before it reaches the content.
  fInformacao.SetAsString(Utf8ToAnsi(Texto));
  GravaCampo(Identificacao);
}

void TZuCliSiTefReq::SetHeader(const std::string& Value) {
  fHeader = Value;
  GravaTexto(0, Value);
}

void TZuCliSiTefReq::SetID(int32_t Value) {
  fID = Value;
  fInformacao.SetAsInteger(Value);
  GravaCampo(1);
}

void TZuCliSiTefReq::SetDocumentoVinculado(const std::string& Value) {
  // "123.456-7" becomes "1234567", and both the field and key 002 get the digits only.
  fDocumentoVinculado = SoDigitos(Value);
  GravaTexto(2, fDocumentoVinculado);
}

void TZuCliSiTefReq::SetValorTotal(Currency Value) {
  fValorTotal = Value;
  // The amount passes through double and is rounded back to cents, so 12.5 writes "1250" and 0
  // writes an empty text.
  fInformacao.SetAsFloat(Value.ToDouble());
  GravaCampo(3);
}

void TZuCliSiTefReq::SetMoeda(int32_t Value) {
  fMoeda = Value;
  fInformacao.SetAsInteger(Value);
  GravaCampo(4);
}

void TZuCliSiTefReq::SetCMC7(const std::string& Value) {
  fCMC7 = Value;
  GravaTexto(5, Value);
}

void TZuCliSiTefReq::SetTipoPessoa(char Value) {
  fTipoPessoa = Value;
  fInformacao.SetAsString(AnsiString(1, Value));
  GravaCampo(6);
}

void TZuCliSiTefReq::SetDocumentoPessoa(const std::string& Value) {
  fDocumentoPessoa = Value;
  GravaTexto(7, Value);
}

void TZuCliSiTefReq::SetDataCheque(TDateTime Value) {
  fDataCheque = Value;
  fInformacao.SetAsDate(Value);
  GravaCampo(8);
}

void TZuCliSiTefReq::SetRede(const std::string& Value) {
  fRede = Value;
  GravaTexto(10, Value);
}

void TZuCliSiTefReq::SetNSU(const std::string& Value) {
  // Unlike DocumentoVinculado, the field keeps the text as given and only key 012 gets the digits.
  fNSU = Value;
  GravaTexto(12, SoDigitos(Value));
}

// One value writes two keys through the same scratch holder: the date part goes to 022 before the
// holder is reused for the time part in 023.
void TZuCliSiTefReq::SetDataHoraTransacaoComprovante(TDateTime Value) {
  fDataHoraTransacaoComprovante = Value;
  fInformacao.SetAsDate(Value);
  GravaCampo(22);
  fInformacao.SetAsTime(Value);
  GravaCampo(23);
}

void TZuCliSiTefReq::SetFinalizacao(const std::string& Value) {
  fFinalizacao = Value;
  GravaTexto(27, Value);
}

void TZuCliSiTefReq::SetBanco(const std::string& Value) {
  fBanco = Value;
  GravaTexto(33, Value);
}

void TZuCliSiTefReq::SetAgencia(const std::string& Value) {
  fAgencia = Value;
  GravaTexto(34, Value);
}

void TZuCliSiTefReq::SetAgenciaDC(const std::string& Value) {
  fAgenciaDC = Value;
  GravaTexto(35, Value);
}

void TZuCliSiTefReq::SetConta(const std::string& Value) {
  fConta = Value;
  GravaTexto(36, Value);
}

void TZuCliSiTefReq::SetContaDC(const std::string& Value) {
  fContaDC = Value;
  GravaTexto(37, Value);
}

void TZuCliSiTefReq::SetCheque(const std::string& Value) {
  fCheque = Value;
  GravaTexto(38, Value);
}

void TZuCliSiTefReq::SetChequeDC(const std::string& Value) {
  fChequeDC = Value;
  GravaTexto(39, Value);
}

}  // namespace kestrom
