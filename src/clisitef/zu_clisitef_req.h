// The request record of a manager: typed request fields mirrored into key/value content.
#pragma once

#include <cstdint>
#include <string>

#include "clisitef/zu_clisitef_arquivo.h"
#include "clisitef/zu_clisitef_informacao.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/types.h"

namespace kestrom {

// Each setter stores its field and writes its key (sequence 000) into the content in the
// value holder's formats; a value that formats as empty text removes the key. Texts are UTF-8
// in the fields and code page 1252 in the content. Used by one thread at a time.
class TZuCliSiTefReq {
 public:
  // Empties the content and sets ID to 0; the other fields keep their values.
  void Clear();
  // Writes any key.
  void GravaInformacao(int Identificacao, int Sequencia, const AnsiString& Informacao);

  TZuCliSiTefArquivo& Conteudo() { return fConteudo; }
  const TZuCliSiTefArquivo& Conteudo() const { return fConteudo; }

  const std::string& Header() const { return fHeader; }  // 000
  void SetHeader(const std::string& Value);
  int32_t ID() const { return fID; }  // 001, decimal; 0 removes the key
  void SetID(int32_t Value);
  // 002: only the digits of the text; the field keeps the same digits.
  const std::string& DocumentoVinculado() const { return fDocumentoVinculado; }
  void SetDocumentoVinculado(const std::string& Value);
  // 003: cents, at least 3 digits; 0 removes the key.
  Currency ValorTotal() const { return fValorTotal; }
  void SetValorTotal(Currency Value);
  int32_t Moeda() const { return fMoeda; }  // 004
  void SetMoeda(int32_t Value);
  const std::string& CMC7() const { return fCMC7; }  // 005
  void SetCMC7(const std::string& Value);
  char TipoPessoa() const { return fTipoPessoa; }  // 006
  void SetTipoPessoa(char Value);
  const std::string& DocumentoPessoa() const { return fDocumentoPessoa; }  // 007
  void SetDocumentoPessoa(const std::string& Value);
  TDateTime DataCheque() const { return fDataCheque; }  // 008, "DDMMYYYY"
  void SetDataCheque(TDateTime Value);
  const std::string& Rede() const { return fRede; }  // 010
  void SetRede(const std::string& Value);
  const std::string& NSU() const { return fNSU; }  // 012: only the digits are written
  void SetNSU(const std::string& Value);
  // 022 "DDMMYYYY" and 023 "HHNNSS".
  TDateTime DataHoraTransacaoComprovante() const { return fDataHoraTransacaoComprovante; }
  void SetDataHoraTransacaoComprovante(TDateTime Value);
  const std::string& Finalizacao() const { return fFinalizacao; }  // 027
  void SetFinalizacao(const std::string& Value);
  const std::string& Banco() const { return fBanco; }  // 033
  void SetBanco(const std::string& Value);
  const std::string& Agencia() const { return fAgencia; }  // 034
  void SetAgencia(const std::string& Value);
  const std::string& AgenciaDC() const { return fAgenciaDC; }  // 035
  void SetAgenciaDC(const std::string& Value);
  const std::string& Conta() const { return fConta; }  // 036
  void SetConta(const std::string& Value);
  const std::string& ContaDC() const { return fContaDC; }  // 037
  void SetContaDC(const std::string& Value);
  const std::string& Cheque() const { return fCheque; }  // 038
  void SetCheque(const std::string& Value);
  const std::string& ChequeDC() const { return fChequeDC; }  // 039
  void SetChequeDC(const std::string& Value);

 private:
  // Writes the scratch holder's text under (Identificacao, 000).
  void GravaCampo(int Identificacao);
  void GravaTexto(int Identificacao, const std::string& Texto);

  std::string fAgencia;
  std::string fAgenciaDC;
  std::string fBanco;
  std::string fCheque;
  std::string fChequeDC;
  std::string fCMC7;
  std::string fConta;
  std::string fContaDC;
  TZuCliSiTefArquivo fConteudo;
  TDateTime fDataCheque;
  TDateTime fDataHoraTransacaoComprovante;
  std::string fDocumentoPessoa;
  std::string fFinalizacao;
  TZuCliSiTefInformacao fInformacao;
  std::string fHeader;
  int32_t fID = 0;
  int32_t fMoeda = 0;
  std::string fNSU;
  std::string fRede;
  char fTipoPessoa = ' ';
  Currency fValorTotal;
  std::string fDocumentoVinculado;
};

}  // namespace kestrom
