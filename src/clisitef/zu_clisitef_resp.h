// The response record: key/value content and the typed properties decoded from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clisitef/zu_clisitef_arquivo.h"
#include "clisitef/zu_clisitef_informacao.h"
#include "clisitef/zu_clisitef_resp_parcelas.h"
#include "clisitef/zu_clisitef_types.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/types.h"

namespace kestrom {

enum class TZuCliSiTefRespParceladoPor { parcNenhum, parcADM, parcLoja };
enum class TZuCliSiTefRespTipoOperacao { opOutras, opAvista, opParcelado, opPreDatado };

// The value's own name, e.g. "parcADM".
std::string_view Name(TZuCliSiTefRespParceladoPor value);
std::string_view Name(TZuCliSiTefRespTipoOperacao value);

// Keys the component itself writes into a response's content: identification 899 with these
// sequences.
inline constexpr int kIdentificacaoAutomacao = 899;
inline constexpr int kSeqCNFEnviado = 1;      // "S" or "N"
inline constexpr int kSeqIndiceFPG_ECF = 2;   // the payment-form index
inline constexpr int kSeqOrdemPagamento = 3;  // decimal
inline constexpr int kSeqHeader = 100;        // "ATV", "ADM", "CRT", "CHQ", "CNC"
inline constexpr int kSeqID = 101;            // the request's document number
inline constexpr int kSeqDocumentoVinculado = 102;
inline constexpr int kSeqValor = 103;  // the request value in cents
// The fiscal date ("yyyymmdd") and time ("hhnnss") the request gave CliSiTef, kept so that a
// backup can be confirmed later with the same values. Backups written before these keys existed
// lack them.
inline constexpr int kSeqDataFiscal = 104;
inline constexpr int kSeqHoraFiscal = 105;

// One TEF response. The base class decodes nothing; TZuCliSiTefRespCliSiTef and the
// file-exchange response TZuCliSiTefRespTXT (file_exchange/) decode the content in
// ConteudoToProperty. Decoded texts are UTF-8; the
// content is code page 1252. Used by one thread at a time.
class TZuCliSiTefResp {
 public:
  TZuCliSiTefResp();
  virtual ~TZuCliSiTefResp() = default;
  TZuCliSiTefResp(const TZuCliSiTefResp&) = delete;
  TZuCliSiTefResp& operator=(const TZuCliSiTefResp&) = delete;

  // True for the base and the CliSiTef response; the file-exchange response reads its status.
  virtual bool TransacaoAprovada() const;
  // Decodes the content into the properties; does nothing in the base class.
  virtual void ConteudoToProperty();
  // A new, empty response of this response's own kind, which decodes content the same way.
  virtual std::unique_ptr<TZuCliSiTefResp> NovaResposta() const;
  // True when a transaction of this kind of response is told apart by its network, NSU,
  // finalisation and value (file-exchange responses); false when by its document number.
  virtual bool IdentificadaPelaRede() const { return false; }

  // Empties the content, the instalments and both receipt copies and resets the fields that do
  // not survive a new response. Kept: CodigoHASH, NumeroCartao, Estabelecimento, TipoGP,
  // DataVencimento, Instituicao, the three modality texts, CodigoRedeAutorizada, Bandeira,
  // CodigoEstabelecimento, NSUComprovante, Pendente and the receipt mark.
  void Clear();
  // Replaces the content with Source's lines, decodes it with this record's own decoder, then
  // copies ArqBackup and TipoGP. Nothing else is copied (a base target decodes nothing).
  void Assign(const TZuCliSiTefResp& Source);
  // Clear, read the content from the file, decode. Throws EZuCliSiTefArquivo as
  // TZuCliSiTefArquivo::LeArquivo does.
  void LeArquivo(const std::string& NomeArquivo);
  // The content's value holder for that key (an absent key reads as a single blank).
  TZuCliSiTefInformacao& LeInformacao(int Identificacao, int Sequencia);

  TZuCliSiTefArquivo& Conteudo() { return fpConteudo; }
  const TZuCliSiTefArquivo& Conteudo() const { return fpConteudo; }

  const std::string& Agencia() const { return fpAgencia; }
  const std::string& AgenciaDC() const { return fpAgenciaDC; }
  const std::string& Autenticacao() const { return fpAutenticacao; }
  const std::string& ArqBackup() const { return fpArqBackup; }
  void SetArqBackup(const std::string& Value);  // stores the trimmed value
  const std::string& ArqRespPendente() const { return fpArqRespPendente; }
  void SetArqRespPendente(const std::string& Value) { fpArqRespPendente = Value; }
  const std::string& Banco() const { return fpBanco; }
  const std::string& Cheque() const { return fpCheque; }
  const std::string& ChequeDC() const { return fpChequeDC; }
  const std::string& CMC7() const { return fpCMC7; }
  bool CNFEnviado() const { return fpCNFEnviado; }
  void SetCNFEnviado(bool Value);  // writes 899-001 "S"/"N", then the field
  const std::string& CodigoAutorizacaoTransacao() const { return fpCodigoAutorizacaoTransacao; }
  const std::string& Conta() const { return fpConta; }
  const std::string& CodigoHASH() const { return fpCodigoHASH; }
  const std::string& NumeroCartao() const { return fpNumeroCartao; }
  const std::string& Estabelecimento() const { return fpEstabelecimento; }
  const std::string& ContaDC() const { return fpContaDC; }
  TDateTime DataCheque() const { return fpDataCheque; }
  TDateTime DataHoraTransacaoCancelada() const { return fpDataHoraTransacaoCancelada; }
  TDateTime DataHoraTransacaoComprovante() const { return fpDataHoraTransacaoComprovante; }
  TDateTime DataHoraTransacaoHost() const { return fpDataHoraTransacaoHost; }
  TDateTime DataHoraTransacaoLocal() const { return fpDataHoraTransacaoLocal; }
  TDateTime DataPreDatado() const { return fpDataPreDatado; }
  const std::string& DocumentoPessoa() const { return fpDocumentoPessoa; }
  const std::string& Finalizacao() const { return fpFinalizacao; }
  const std::string& Header() const { return fpHeader; }
  int32_t ID() const { return fpID; }
  const std::string& IndiceFPG_ECF() const { return fpIndiceFPG_ECF; }
  void SetIndiceFPG_ECF(const std::string& Value);  // writes 899-002, then the field
  int32_t Moeda() const { return fpMoeda; }
  const std::string& NomeAdministradora() const { return fpNomeAdministradora; }
  const std::string& NSU() const { return fpNSU; }
  const std::string& NSUTransacaoCancelada() const { return fpNSUTransacaoCancelada; }
  int32_t NumeroLoteTransacao() const { return fpNumeroLoteTransacao; }
  int32_t OrdemPagamento() const { return fpOrdemPagamento; }
  void SetOrdemPagamento(int32_t Value);  // writes 899-003, then the field
  int32_t QtdLinhasComprovante() const { return fpQtdLinhasComprovante; }
  int32_t QtdParcelas() const { return fpQtdParcelas; }
  const std::string& Rede() const { return fpRede; }
  const std::string& StatusTransacao() const { return fpStatusTransacao; }
  const std::string& TextoEspecialCliente() const { return fpTextoEspecialCliente; }
  const std::string& TextoEspecialOperador() const { return fpTextoEspecialOperador; }
  TZuCliSiTefTipo TipoGP() const { return fpTipoGP; }
  void SetTipoGP(TZuCliSiTefTipo Value) { fpTipoGP = Value; }
  char TipoPessoa() const { return fpTipoPessoa; }  // code page 1252 character
  int32_t TipoTransacao() const { return fpTipoTransacao; }
  const std::string& Trailer() const { return fpTrailer; }
  Currency ValorTotal() const { return fpValorTotal; }
  Currency ValorOriginal() const { return fpValorOriginal; }
  Currency Saque() const { return fpSaque; }
  Currency Desconto() const { return fpDesconto; }
  const std::string& DocumentoVinculado() const { return fpDocumentoVinculado; }
  int32_t TipoParcelamento() const { return fpTipoParcelamento; }
  TZuCliSiTefRespParcelas& Parcelas() { return fpParcelas; }
  const TZuCliSiTefRespParcelas& Parcelas() const { return fpParcelas; }
  const std::vector<std::string>& ImagemComprovante1aVia() const {
    return fpImagemComprovante1aVia;
  }
  const std::vector<std::string>& ImagemComprovante2aVia() const {
    return fpImagemComprovante2aVia;
  }
  TDateTime DataVencimento() const { return fpDataVencimento; }
  const std::string& Instituicao() const { return fpInstituicao; }
  const std::string& ModalidadePagto() const { return fpModalidadePagto; }
  const std::string& ModalidadePagtoDescrita() const { return fpModalidadePagtoDescrita; }
  const std::string& ModalidadeExtenso() const { return fpModalidadePagtoExtenso; }
  const std::string& CodigoRedeAutorizada() const { return fpCodigoRedeAutorizada; }
  bool Debito() const { return fpDebito; }
  bool Credito() const { return fpCredito; }
  TZuCliSiTefRespParceladoPor ParceladoPor() const { return fpParceladoPor; }
  Currency ValorEntradaCDC() const { return fpValorEntradaCDC; }
  TDateTime DataEntradaCDC() const { return fpDataEntradaCDC; }
  TZuCliSiTefRespTipoOperacao TipoOperacao() const { return fpTipoOperacao; }
  const std::string& Bandeira() const { return fpBandeira; }
  const std::string& CodigoEstabelecimento() const { return fpCodigoEstabelecimento; }
  const std::string& NSUComprovante() const { return fpNSUComprovante; }
  bool Pendente() const { return fpPendente; }
  void SetPendente(bool Value) { fpPendente = Value; }
  // True once CliSiTef delivered a receipt copy (fields 121, 122) to this record; Clear keeps
  // it and Assign does not copy it.
  bool MsgImpressao() const { return fMsgImpressao; }

 protected:
  std::string fpAgencia;
  std::string fpAgenciaDC;
  std::string fpAutenticacao;
  std::string fpArqBackup;
  std::string fpArqRespPendente;
  std::string fpBanco;
  std::string fpCheque;
  std::string fpChequeDC;
  std::string fpCMC7;
  bool fpCNFEnviado = false;
  std::string fpCodigoAutorizacaoTransacao;
  std::string fpConta;
  std::string fpCodigoHASH;
  std::string fpNumeroCartao;
  std::string fpEstabelecimento;
  std::string fpContaDC;
  TZuCliSiTefArquivo fpConteudo;
  TDateTime fpDataCheque;
  TDateTime fpDataHoraTransacaoCancelada;
  TDateTime fpDataHoraTransacaoComprovante;
  TDateTime fpDataHoraTransacaoHost;
  TDateTime fpDataHoraTransacaoLocal;
  TDateTime fpDataPreDatado;
  std::string fpDocumentoPessoa;
  std::string fpFinalizacao;
  std::string fpHeader;
  int32_t fpID = 0;
  std::string fpIndiceFPG_ECF;
  int32_t fpMoeda = 0;
  std::string fpNomeAdministradora;
  std::string fpNSU;
  std::string fpNSUTransacaoCancelada;
  int32_t fpNumeroLoteTransacao = 0;
  int32_t fpOrdemPagamento = 0;
  int32_t fpQtdLinhasComprovante = 0;
  int32_t fpQtdParcelas = 0;
  std::string fpRede;
  std::string fpStatusTransacao;
  std::string fpTextoEspecialCliente;
  std::string fpTextoEspecialOperador;
  TZuCliSiTefTipo fpTipoGP = TZuCliSiTefTipo::gpNenhum;
  char fpTipoPessoa = ' ';
  int32_t fpTipoTransacao = 0;
  std::string fpTrailer;
  Currency fpValorTotal;
  Currency fpValorOriginal;
  Currency fpSaque;
  Currency fpDesconto;
  std::string fpDocumentoVinculado;
  int32_t fpTipoParcelamento = 0;
  TZuCliSiTefRespParcelas fpParcelas;
  std::vector<std::string> fpImagemComprovante1aVia;
  std::vector<std::string> fpImagemComprovante2aVia;
  TDateTime fpDataVencimento;
  std::string fpInstituicao;
  std::string fpModalidadePagto;
  std::string fpModalidadePagtoDescrita;
  std::string fpModalidadePagtoExtenso;
  std::string fpCodigoRedeAutorizada;
  bool fpDebito = false;
  bool fpCredito = false;
  TZuCliSiTefRespParceladoPor fpParceladoPor = TZuCliSiTefRespParceladoPor::parcNenhum;
  Currency fpValorEntradaCDC;
  TDateTime fpDataEntradaCDC;
  TZuCliSiTefRespTipoOperacao fpTipoOperacao = TZuCliSiTefRespTipoOperacao::opOutras;
  std::string fpBandeira;
  std::string fpCodigoEstabelecimento;
  std::string fpNSUComprovante;
  bool fpPendente = false;
  bool fMsgImpressao = false;
};

}  // namespace kestrom
