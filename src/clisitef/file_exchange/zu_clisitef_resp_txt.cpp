/*
 * Turns the parsed lines of a file-exchange response into the response's fields.
 * ConteudoToProperty walks fpConteudo once and maps each identification number to a field. It
 * gathers the receipt images along the way, then builds the instalments from keys 19 to 21. Last,
 * it derives the debit, credit and operation kind from the transaction type. TransacaoAprovada
 * only reads the status stored by that pass, and NovaResposta gives an empty response of this same
 * kind.
 */
#include "clisitef/file_exchange/zu_clisitef_resp_txt.h"

#include <algorithm>

#include "clisitef/zu_clisitef_texto.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace kestrom {
namespace {

// The key sequences run from 0 to 999, so no content holds more instalments than that.
constexpr int kMaximoParcelas = 999;

// The value goes through AsFloat, so it passes through a double before Currency::FromDouble turns
// it into a Currency.
Currency Valor(const TZuCliSiTefInformacao& informacao) {
  return Currency::FromDouble(informacao.AsFloat());
}

// `texto` without one leading and one trailing double quote, when present.
std::string SemAspas(std::string texto) {
  // Only one quote is removed at each end: "\"\"ab\"" becomes "\"ab".
  if (!texto.empty() && texto.front() == '"') texto.erase(0, 1);
  if (!texto.empty() && texto.back() == '"') texto.pop_back();
  return texto;
}

}  // namespace

// Approved when the trimmed status parses as 0 (for example "00" or " 0 ") or reads P1 in any
// letter case ("p1" as well).
bool TZuCliSiTefRespTXT::TransacaoAprovada() const {
  const std::string status = Trim(fpStatusTransacao);
  return ParseInteger(status) == 0 || Maiusculas(status) == "P1";
}

std::unique_ptr<TZuCliSiTefResp> TZuCliSiTefRespTXT::NovaResposta() const {
  return std::make_unique<TZuCliSiTefRespTXT>();
}

// The receipt timestamp and both receipt images are reset on each call because keys 22 and 23 add
// to the timestamp and the image keys append. Every other field keeps its earlier value when its
// key is absent from the content.
void TZuCliSiTefRespTXT::ConteudoToProperty() {
  fpDataHoraTransacaoComprovante = {};
  fpImagemComprovante1aVia.clear();
  fpImagemComprovante2aVia.clear();
  bool parcelas = false;
  bool comprovanteCompleto = false;

  for (int i = 0; i < fpConteudo.Count(); ++i) {
    TZuCliSiTefLinha& linha = fpConteudo.Linha(i);
    const TZuCliSiTefInformacao& informacao = linha.Informacao();
    // v is the CP1252 text converted to UTF-8. The fields read with AsInteger, AsDate or
    // AsTimeStamp take the raw information instead.
    const std::string v = AnsiToUtf8(informacao.AsString());

    // Key 899 holds the component's own bookkeeping, matched by sequence. Any other 899 sequence
    // is ignored, and continue keeps every 899 line out of the main switch.
    if (linha.Identificacao() == 899) {
      switch (linha.Sequencia()) {
        case kSeqCNFEnviado:
          fpCNFEnviado = Maiusculas(v) == "S";
          break;
        case kSeqIndiceFPG_ECF:
          fpIndiceFPG_ECF = v;
          break;
        case kSeqOrdemPagamento:
          fpOrdemPagamento = informacao.AsInteger();
          break;
        default:
          break;
      }
      continue;
    }

    switch (linha.Identificacao()) {
      case 0:
        fpHeader = v;
        break;
      case 1:
        fpID = informacao.AsInteger();
        break;
      case 2:
        fpDocumentoVinculado = v;
        break;
      case 3:
        fpValorTotal = Valor(informacao);
        break;
      case 4:
        fpMoeda = informacao.AsInteger();
        break;
      case 5:
        fpCMC7 = v;
        break;
      case 6:
        // Only the first raw byte of the information is kept; an empty information gives a blank.
        fpTipoPessoa = informacao.AsString().empty() ? ' ' : informacao.AsString()[0];
        break;
      case 7:
        fpDocumentoPessoa = v;
        break;
      case 8:
        fpDataCheque = informacao.AsDate();
        break;
      case 9:
        fpStatusTransacao = v;
        break;
      case 10:
        fpRede = v;
        break;
      case 11:
        fpTipoTransacao = informacao.AsInteger();
        break;
      case 12:
        fpNSU = v;
        break;
      case 13:
        fpCodigoAutorizacaoTransacao = v;
        break;
      case 14:
        fpNumeroLoteTransacao = informacao.AsInteger();
        break;
      case 15:
        fpDataHoraTransacaoHost = informacao.AsTimeStamp();
        break;
      case 16:
        fpDataHoraTransacaoLocal = informacao.AsTimeStamp();
        break;
      case 17:
        fpTipoParcelamento = informacao.AsInteger();
        // 0 gives parcLoja, 1 gives parcADM and any other value gives parcNenhum; type 40 below
        // overrides this.
        fpParceladoPor = fpTipoParcelamento == 0   ? TZuCliSiTefRespParceladoPor::parcLoja
                         : fpTipoParcelamento == 1 ? TZuCliSiTefRespParceladoPor::parcADM
                                                   : TZuCliSiTefRespParceladoPor::parcNenhum;
        break;
      case 18:
        fpQtdParcelas = informacao.AsInteger();
        break;
      case 19:
        // Key 19 only marks that instalments exist; they are read by sequence after the loop.
        parcelas = true;
        break;
      case 22:
        // Key 22 adds the date and key 23 adds the time to the zeroed timestamp, so either order
        // gives the same result; a repeated key adds twice.
        fpDataHoraTransacaoComprovante =
            fpDataHoraTransacaoComprovante.AddMilliseconds(informacao.AsDate().Milliseconds());
        break;
      case 23:
        fpDataHoraTransacaoComprovante =
            fpDataHoraTransacaoComprovante.AddMilliseconds(informacao.AsTime().Milliseconds());
        break;
      case 24:
        fpDataPreDatado = informacao.AsDate();
        break;
      case 25:
        fpNSUTransacaoCancelada = v;
        break;
      case 26:
        fpDataHoraTransacaoCancelada = informacao.AsTimeStamp();
        break;
      case 27:
        fpFinalizacao = v;
        break;
      case 28:
        // Each count key (28, 710, 712) clears the first copy, so the lines that follow start a
        // fresh image.
        fpImagemComprovante1aVia.clear();
        fpQtdLinhasComprovante = informacao.AsInteger();
        break;
      case 29:
        fpImagemComprovante1aVia.push_back(SemAspas(v));
        break;
      case 30:
        fpTextoEspecialOperador = v;
        break;
      case 31:
        fpTextoEspecialCliente = v;
        break;
      case 32:
        fpAutenticacao = v;
        break;
      case 33:
        fpBanco = v;
        break;
      case 34:
        fpAgencia = v;
        break;
      case 35:
        fpAgenciaDC = v;
        break;
      case 36:
        fpConta = v;
        break;
      case 37:
        fpContaDC = v;
        break;
      case 38:
        fpCheque = v;
        break;
      case 39:
        fpChequeDC = v;
        break;
      case 40:
        fpNomeAdministradora = v;
        break;
      case 707:
        fpValorOriginal = Valor(informacao);
        break;
      case 708:
        fpSaque = Valor(informacao);
        break;
      case 709:
        fpDesconto = Valor(informacao);
        break;
      case 710:
        fpImagemComprovante1aVia.clear();
        fpQtdLinhasComprovante = informacao.AsInteger();
        comprovanteCompleto = true;
        break;
      case 711:
        fpImagemComprovante1aVia.push_back(SemAspas(v));
        break;
      case 712:
        // Once a 710 line has been seen, later 712 and 713 lines are ignored. A 712 image read
        // before it is discarded when 710 clears the copy.
        if (!comprovanteCompleto) {
          fpImagemComprovante1aVia.clear();
          fpQtdLinhasComprovante = informacao.AsInteger();
        }
        break;
      case 713:
        if (!comprovanteCompleto) fpImagemComprovante1aVia.push_back(SemAspas(v));
        break;
      case 714:
        fpImagemComprovante2aVia.clear();
        break;
      case 715:
        fpImagemComprovante2aVia.push_back(SemAspas(v));
        break;
      case 999:
        fpTrailer = v;
        break;
      default:
        break;
    }
  }

  // With no 715 lines, even after a 714, the second copy is the first one.
  if (fpImagemComprovante2aVia.empty()) fpImagemComprovante2aVia = fpImagemComprovante1aVia;

  fpParcelas.Clear();
  if (parcelas) {
    // Reads sequences 1 to min(fpQtdParcelas, 999); a count of 0 or less builds none. With a count
    // of 3, it reads 19, 20 and 21 at sequences 001 to 003.
    for (int i = 1; i <= std::min(fpQtdParcelas, kMaximoParcelas); ++i) {
      auto parcela = std::make_unique<TZuCliSiTefRespParcela>();
      parcela->SetVencimento(fpConteudo.LeInformacao(19, i).AsDate());
      parcela->SetValor(Valor(fpConteudo.LeInformacao(20, i)));
      parcela->SetNSUParcela(AnsiToUtf8(fpConteudo.LeInformacao(21, i).AsString()));
      fpParcelas.Add(std::move(parcela));
    }
  }

  const int32_t tipo = fpTipoTransacao;
  // Type 22 is debit and parcelado, 11 is credit and parcelado, and 40 is debit and parcelado by
  // the administrator. Types such as 30 are neither debit nor credit and fall to opOutras.
  fpDebito = (tipo >= 20 && tipo <= 25) || tipo == 40;
  fpCredito = tipo >= 10 && tipo <= 12;
  switch (tipo) {
    case 10:
    case 20:
    case 23:
      fpTipoOperacao = TZuCliSiTefRespTipoOperacao::opAvista;
      break;
    case 11:
    case 12:
    case 22:
      fpTipoOperacao = TZuCliSiTefRespTipoOperacao::opParcelado;
      break;
    case 21:
    case 24:
    case 25:
      fpTipoOperacao = TZuCliSiTefRespTipoOperacao::opPreDatado;
      break;
    case 40:
      fpTipoOperacao = TZuCliSiTefRespTipoOperacao::opParcelado;
      fpParceladoPor = TZuCliSiTefRespParceladoPor::parcADM;
      break;
    default:
      fpTipoOperacao = TZuCliSiTefRespTipoOperacao::opOutras;
      break;
  }
}

}  // namespace kestrom
