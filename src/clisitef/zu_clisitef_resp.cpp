/*
 * Holds one response of a manager: its key/value content, its receipt images and the fields read
 * from it. It also gives names for the installment and operation enums. LeArquivo and Assign fill
 * the content and then call ConteudoToProperty, which does nothing in this class. Clear resets
 * every listed field except fpTipoGP. The SetCNFEnviado, SetIndiceFPG_ECF and SetOrdemPagamento
 * setters write their automation key into the content before updating the field.
 */
#include "clisitef/zu_clisitef_resp.h"

#include "platform/cp1252.h"
#include "platform/text.h"

namespace kestrom {
std::string_view Name(TZuCliSiTefRespParceladoPor value) {
  switch (value) {
    case TZuCliSiTefRespParceladoPor::parcNenhum:
      return "parcNenhum";
    case TZuCliSiTefRespParceladoPor::parcADM:
      return "parcADM";
    case TZuCliSiTefRespParceladoPor::parcLoja:
      return "parcLoja";
  }
  // Reached only for a value outside the listed enumerators, for example one produced by a cast.
  return "?";
}

std::string_view Name(TZuCliSiTefRespTipoOperacao value) {
  switch (value) {
    case TZuCliSiTefRespTipoOperacao::opOutras:
      return "opOutras";
    case TZuCliSiTefRespTipoOperacao::opAvista:
      return "opAvista";
    case TZuCliSiTefRespTipoOperacao::opParcelado:
      return "opParcelado";
    case TZuCliSiTefRespTipoOperacao::opPreDatado:
      return "opPreDatado";
  }
  return "?";
}

// The constructor runs Clear so that every field starts at its reset value.
TZuCliSiTefResp::TZuCliSiTefResp() { Clear(); }

bool TZuCliSiTefResp::TransacaoAprovada() const { return true; }

void TZuCliSiTefResp::ConteudoToProperty() {}

std::unique_ptr<TZuCliSiTefResp> TZuCliSiTefResp::NovaResposta() const {
  return std::make_unique<TZuCliSiTefResp>();
}

// Empties the content, the installments and both receipt images, and resets the fields. fpTipoGP
// is left as it was.
void TZuCliSiTefResp::Clear() {
  fpConteudo.Clear();
  fpParcelas.Clear();
  fpImagemComprovante1aVia.clear();
  fpImagemComprovante2aVia.clear();

  fpAgencia.clear();
  fpAgenciaDC.clear();
  fpAutenticacao.clear();
  fpArqBackup.clear();
  fpArqRespPendente.clear();
  fpBanco.clear();
  fpCheque.clear();
  fpChequeDC.clear();
  fpCMC7.clear();
  fpCNFEnviado = false;
  fpCodigoAutorizacaoTransacao.clear();
  fpConta.clear();
  fpContaDC.clear();
  fpDataCheque = {};
  fpDataHoraTransacaoCancelada = {};
  fpDataHoraTransacaoComprovante = {};
  fpDataHoraTransacaoHost = {};
  fpDataHoraTransacaoLocal = {};
  fpDataPreDatado = {};
  fpDocumentoPessoa.clear();
  fpFinalizacao.clear();
  fpHeader.clear();
  fpID = 0;
  fpIndiceFPG_ECF.clear();
  fpMoeda = 0;
  fpNomeAdministradora.clear();
  fpNSU.clear();
  fpNSUTransacaoCancelada.clear();
  fpNumeroLoteTransacao = 0;
  fpOrdemPagamento = 0;
  fpQtdLinhasComprovante = 0;
  fpQtdParcelas = 0;
  fpRede.clear();
  fpStatusTransacao.clear();
  fpTextoEspecialCliente.clear();
  fpTextoEspecialOperador.clear();
  fpTipoPessoa = ' ';
  fpTipoTransacao = 0;
  fpTrailer.clear();
  fpValorTotal = {};
  fpValorOriginal = {};
  fpSaque = {};
  fpDesconto = {};
  fpDocumentoVinculado.clear();
  fpTipoParcelamento = 0;
  fpDebito = false;
  fpCredito = false;
  fpParceladoPor = TZuCliSiTefRespParceladoPor::parcNenhum;
  fpValorEntradaCDC = {};
  fpDataEntradaCDC = {};
  fpTipoOperacao = TZuCliSiTefRespTipoOperacao::opOutras;
}

void TZuCliSiTefResp::Assign(const TZuCliSiTefResp& Source) {
  // Without this guard, clearing fpConteudo would empty the source before its lines were copied.
  if (&Source == this) return;
  fpConteudo.Clear();
  // Only the content lines, the backup name and the manager type come from Source. Every other
  // field keeps its value unless ConteudoToProperty sets it from the lines.
  for (const AnsiString& linha : Source.fpConteudo.Conteudo()) fpConteudo.Add(linha);
  ConteudoToProperty();
  SetArqBackup(Source.fpArqBackup);
  fpTipoGP = Source.fpTipoGP;
}

void TZuCliSiTefResp::LeArquivo(const std::string& NomeArquivo) {
  // Clearing first keeps values from an earlier response out of fields the new file does not set.
  Clear();
  fpConteudo.LeArquivo(NomeArquivo);
  ConteudoToProperty();
}

TZuCliSiTefInformacao& TZuCliSiTefResp::LeInformacao(int Identificacao, int Sequencia) {
  return fpConteudo.LeInformacao(Identificacao, Sequencia);
}

// Surrounding blanks are trimmed, so a name padded with spaces compares and deletes as the bare
// name.
void TZuCliSiTefResp::SetArqBackup(const std::string& Value) { fpArqBackup = Trim(Value); }

void TZuCliSiTefResp::SetCNFEnviado(bool Value) {
  // Stored as "S" or "N". The content is written first, so if that write throws, the field keeps
  // its old value.
  fpConteudo.GravaInformacao(kIdentificacaoAutomacao, kSeqCNFEnviado, Value ? "S" : "N");
  fpCNFEnviado = Value;
}

void TZuCliSiTefResp::SetIndiceFPG_ECF(const std::string& Value) {
  // The field keeps UTF-8 and the content gets the code page 1252 text.
  fpConteudo.GravaInformacao(kIdentificacaoAutomacao, kSeqIndiceFPG_ECF, Utf8ToAnsi(Value));
  fpIndiceFPG_ECF = Value;
}

void TZuCliSiTefResp::SetOrdemPagamento(int32_t Value) {
  // Stored as plain decimal text, so order 999 writes "999".
  fpConteudo.GravaInformacao(kIdentificacaoAutomacao, kSeqOrdemPagamento, std::to_string(Value));
  fpOrdemPagamento = Value;
}

}  // namespace kestrom
