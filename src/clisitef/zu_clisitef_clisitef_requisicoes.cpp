// The request operations of the CliSiTef binding: each prepares its preset answers, starts a
// CliSiTef request, runs the command loop while the library asks for it and handles the final
// status; after a successful dialogue the response goes to the pending list and is printed.
#include <exception>
#include <string>

#include "clisitef/clisitef_codigos.h"
#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_clisitef.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_formata.h"
#include "clisitef/zu_clisitef_informacao.h"
#include "clisitef/zu_clisitef_resp_clisitef.h"
#include "clisitef/zu_clisitef_respostas_pendentes.h"
#include "clisitef/zu_clisitef_texto.h"
#include "platform/cp1252.h"
#include "platform/regional.h"
#include "platform/text.h"

namespace kestrom {
namespace {

// Restrictions sent when the binding has none of its own.
constexpr char kRestricoesCRTPadrao[] = "[10];";
constexpr char kRestricoesCHQPadrao[] = "[15;25]";
// The modality of CRT whose value is preset for the value questions.
constexpr int32_t kModalidadeValorPreDefinido = 201;
// The preset card data of the operations that take no card.
constexpr char kQtdParcelaSemCartao[] = "0";

// The digits of the trimmed `Texto`, left-padded with "0" to `Largura` or cut to its first
// `Largura` characters.
std::string CampoNumerico(const std::string& Texto, size_t Largura) {
  // Example: `CampoNumerico(" 12-3 ", 4)` trims to "12-3", keeps "123" and pads to "0123". With
  // width 3, "12345" becomes "123".
  return ZeroPadOrCut(SoDigitos(Trim(Texto)), Largura);
}

}  // namespace

// This is an unchecked downcast, so it holds only while `fpResp` points to a
// `TZuCliSiTefRespCliSiTef`.
TZuCliSiTefRespCliSiTef& TZuCliSiTefCliSiTef::RespCliSiTef() const {
  return static_cast<TZuCliSiTefRespCliSiTef&>(*fpResp);
}

// Each entry of `fRespostas` is "field=value". Lines without '=' are skipped, the first match
// wins, and its value is converted from UTF-8. No match gives an empty string.
AnsiString TZuCliSiTefCliSiTef::RespostaPreDefinida(int32_t Campo) const {
  const std::string nome = std::to_string(Campo);
  for (const std::string& linha : fRespostas) {
    const size_t igual = linha.find('=');
    if (igual != std::string::npos && Maiusculas(linha.substr(0, igual)) == nome) {
      return Utf8ToAnsi(linha.substr(igual + 1));
    }
  }
  return "";
}

// Overwriting the first matching line keeps one entry per field. With "5=a" present, setting field
// 5 to "b" leaves "5=b" rather than two lines.
void TZuCliSiTefCliSiTef::DefinirRespostaPreDefinida(int32_t Campo, const std::string& Valor) {
  const std::string nome = std::to_string(Campo);
  for (std::string& linha : fRespostas) {
    const size_t igual = linha.find('=');
    if (igual != std::string::npos && Maiusculas(linha.substr(0, igual)) == nome) {
      linha = nome + "=" + Valor;
      return;
    }
  }
  fRespostas.push_back(nome + "=" + Valor);
}

int32_t TZuCliSiTefCliSiTef::IniciarFuncaoSiTef(int32_t Funcao, const AnsiString& Header,
                                                Currency Valor, const AnsiString& Restricoes) {
  // Only one request at a time: a pending answer blocks a new start before any state is touched.
  if (fpAguardandoResposta) throw Exception("Requisição anterior não concluida");
  if (EntryPoints().IniciaFuncaoSiTefInterativo == nullptr ||
      EntryPoints().ContinuaFuncaoSiTefInterativo == nullptr) {
    throw Exception(kErroIniciarTEF);
  }
  // Set before the library call. `VerificarIniciouRequisicao` checks it and `FinalizarTransacao`
  // clears it.
  fIniciouRequisicao = true;
  const TDateTime agora = Now();
  const AnsiString data = FormatDateTime("yyyymmdd", agora);
  const AnsiString hora = FormatDateTime("hhnnss", agora);
  const AnsiString valor = FormataValor(Valor);
  // Clearing the processed documents and the response keeps data from the previous request out of
  // this one.
  fDocumentosProcessados.clear();
  fpResp->Clear();

  const TDateTime::Parts instante = Now().Decode();
  // The document number is the seconds since midnight, from 0 to 86399. Example: 14:03:07 gives
  // 14*3600 + 3*60 + 7 = 50587.
  fpIDSeq = instante.hour * 3600 + instante.minute * 60 + instante.second;
  const AnsiString documento = std::to_string(fpIDSeq);
  TZuCliSiTefArquivo& conteudo = fpResp->Conteudo();
  // These values are saved in the response under the automation key. `ConfirmarBackupRecuperado`
  // later reads the fiscal date and time back from here.
  conteudo.GravaInformacao(kIdentificacaoAutomacao, kSeqHeader, Header);
  conteudo.GravaInformacao(kIdentificacaoAutomacao, kSeqID, documento);
  conteudo.GravaInformacao(kIdentificacaoAutomacao, kSeqDocumentoVinculado, documento);
  conteudo.GravaInformacao(kIdentificacaoAutomacao, kSeqValor, std::to_string(CentavosDe(Valor)));
  conteudo.GravaInformacao(kIdentificacaoAutomacao, kSeqDataFiscal, data);
  conteudo.GravaInformacao(kIdentificacaoAutomacao, kSeqHoraFiscal, hora);
  fpResp->SetTipoGP(TZuCliSiTefTipo::gpCliSiTef);

  GravaLog("*** IniciaFuncaoSiTefInterativo. Modalidade: " + std::to_string(Funcao) +
           " Valor: " + valor + " Documento: " + documento + " Data: " + data + " Hora: " + hora +
           " Operador: " + Operador() + " Restricoes: " + Restricoes);
  // The status goes back to the caller unchanged; `ExecutarRequisicao` continues the dialogue only
  // on `kStatusContinuar`.
  return EntryPoints().IniciaFuncaoSiTefInterativo(Funcao, valor.c_str(), documento.c_str(),
                                                   data.c_str(), hora.c_str(), Operador().c_str(),
                                                   Restricoes.c_str());
}

int32_t TZuCliSiTefCliSiTef::ExecutarRequisicao(int32_t Funcao, const AnsiString& Header,
                                                Currency Valor, const AnsiString& Restricoes,
                                                const std::string& NumeroCartao,
                                                const std::string& DataVencimento,
                                                const std::string& CVV,
                                                const std::string& QtdParcela) {
  const int32_t status = IniciarFuncaoSiTef(Funcao, Header, Valor, Restricoes);
  // Any other start status, such as an error, returns directly without entering the command loop.
  if (status != kStatusContinuar) return status;
  return ContinuarFuncaoSiTef(false, NumeroCartao, DataVencimento, CVV, QtdParcela);
}

void TZuCliSiTefCliSiTef::ATV() {
  const int32_t status =
      ExecutarRequisicao(OperacaoATV(), "ATV", Currency(), "", "", "", "", kQtdParcelaSemCartao);
  if (status == kStatusSucesso) {
    ProcessarResposta();
  } else {
    MensagemErroRetorno(status);
  }
}

bool TZuCliSiTefCliSiTef::ADM() {
  const int32_t status = ExecutarRequisicao(OperacaoADM(), "ADM", Currency(), Restricoes(), "", "",
                                            "", kQtdParcelaSemCartao);
  if (status != kStatusSucesso) {
    MensagemErroRetorno(status);
    return false;
  }
  ProcessarResposta();
  return true;
}

bool TZuCliSiTefCliSiTef::CRT(Currency Valor, const std::string& IndiceFPG_ECF,
                              const std::string& NumeroCartao, const std::string& DataVencimento,
                              const std::string& CVV, const std::string& QtdParcela,
                              const std::string&, int32_t) {
  VerificarValorPagamento(Valor);
  // Both value fields get the same formatted value, and only for this modality. Other modalities
  // leave any existing value answers as they are.
  if (OperacaoCRT() == kModalidadeValorPreDefinido) {
    DefinirRespostaPreDefinida(kCampoValorTransacao, FormataValor(Valor));
    DefinirRespostaPreDefinida(kCampoValorTransacao147, FormataValor(Valor));
  }
  // An empty `Restricoes()` is replaced by the CRT default, and a non-empty one is sent unchanged.
  const int32_t status = ExecutarRequisicao(
      OperacaoCRT(), "CRT", Valor, Restricoes().empty() ? kRestricoesCRTPadrao : Restricoes(),
      NumeroCartao, DataVencimento, CVV, QtdParcela);
  if (status != kStatusSucesso) {
    MensagemErroRetorno(status);
    return false;
  }
  return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

bool TZuCliSiTefCliSiTef::CHQ(Currency Valor, const std::string& IndiceFPG_ECF, const std::string&,
                              const std::string& CMC7, char TipoPessoa,
                              const std::string& DocumentoPessoa, TDateTime DataCheque,
                              const std::string& Banco, const std::string& Agencia,
                              const std::string& AgenciaDC, const std::string& Conta,
                              const std::string& ContaDC, const std::string& Cheque,
                              const std::string& ChequeDC, const std::string& Compensacao) {
  VerificarValorPagamento(Valor);
  // Any `TipoPessoa` other than 'J' is answered with "0".
  DefinirRespostaPreDefinida(kCampoTipoPessoa, TipoPessoa == 'J' ? "1" : "0");
  if (!DocumentoPessoa.empty()) {
    DefinirRespostaPreDefinida(kCampoDocumentoPessoa, SoDigitos(Trim(DocumentoPessoa)));
  }
  // A zero date counts as not given, so no date answer is preset.
  if (!DataCheque.IsZero()) {
    DefinirRespostaPreDefinida(kCampoDataCheque, FormatDateTime("ddmmyyyy", DataCheque));
  }
  // A read CMC7 is sent as is after "1:". Otherwise the typed fields are built as 3+3+4+1+10+1+6+1
  // = 29 digits after "0:". For example, bank "1" becomes "001".
  if (!CMC7.empty()) {
    DefinirRespostaPreDefinida(kCampoDadosCheque, "1:" + CMC7);
  } else {
    DefinirRespostaPreDefinida(kCampoDadosCheque,
                               "0:" + CampoNumerico(Compensacao, 3) + CampoNumerico(Banco, 3) +
                                   CampoNumerico(Agencia, 4) + CampoNumerico(AgenciaDC, 1) +
                                   CampoNumerico(Conta, 10) + CampoNumerico(ContaDC, 1) +
                                   CampoNumerico(Cheque, 6) + CampoNumerico(ChequeDC, 1));
  }
  const int32_t status = ExecutarRequisicao(
      OperacaoCHQ(), "CHQ", Valor, Restricoes().empty() ? kRestricoesCHQPadrao : Restricoes(), "",
      "", "", kQtdParcelaSemCartao);
  if (status != kStatusSucesso) {
    MensagemErroRetorno(status);
    return false;
  }
  return ProcessarRespostaPagamento(IndiceFPG_ECF, Valor);
}

bool TZuCliSiTefCliSiTef::CNC(const std::string&, const std::string& NSU,
                              TDateTime DataHoraTransacao, Currency Valor) {
  // The value, date and NSU describe the transaction being cancelled. The CNC request itself
  // starts with a zero value and no restrictions.
  DefinirRespostaPreDefinida(kCampoValorTransacao, FormataValor(Valor));
  DefinirRespostaPreDefinida(kCampoValorTransacao147, FormataValor(Valor));
  DefinirRespostaPreDefinida(kCampoDataTransacaoCancelada,
                             FormatDateTime("ddmmyyyy", DataHoraTransacao));
  DefinirRespostaPreDefinida(kCampoNSUTransacaoCancelada, NSU);
  const int32_t status =
      ExecutarRequisicao(OperacaoCNC(), "CNC", Currency(), "", "", "", "", kQtdParcelaSemCartao);
  if (status != kStatusSucesso) {
    MensagemErroRetorno(status);
    return false;
  }
  ProcessarResposta();
  return true;
}

// This overload never contacts the library and always reports failure.
bool TZuCliSiTefCliSiTef::CNC() { return false; }

void TZuCliSiTefCliSiTef::ProcessarResposta() {
  GravaLog(Name() + " ProcessarResposta: " + Utf8ToAnsi(Req().Header()));
  fOwner.SetEstadoResp(TZuCliSiTefRespEstado::respProcessando);
  // Printing and confirming happen only when the receipt has lines, and they work on a copy of the
  // response, not on `fpResp` itself.
  if (fpResp->QtdLinhasComprovante() > 0) ImprimirEConfirmarResposta(CopiaDaResposta(*fpResp));
}

void TZuCliSiTefCliSiTef::CNF(const std::string&, const std::string&, const std::string&,
                              const std::string& DocumentoVinculado) {
  // Only the linked document is used; the other arguments are ignored. `NCN` below does the same
  // with an undo.
  FinalizarTransacao(true, Utf8ToAnsi(DocumentoVinculado));
}

void TZuCliSiTefCliSiTef::NCN(const std::string&, const std::string&, const std::string&, Currency,
                              const std::string& DocumentoVinculado) {
  FinalizarTransacao(false, Utf8ToAnsi(DocumentoVinculado));
}

bool TZuCliSiTefCliSiTef::ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF,
                                                     Currency Valor) {
  // Order matters here: the index is stamped first, then the response is copied to the owner, and
  // that copy is appended. The last pending element is therefore the one just added.
  fpResp->SetIndiceFPG_ECF(IndiceFPG_ECF);
  CopiarResposta();
  TZuCliSiTefRespostasPendentes& pendentes = fOwner.RespostasPendentes();
  pendentes.Add(CopiaDaResposta(fOwner.Resp()));
  TZuCliSiTefResp& copia = pendentes[pendentes.Count() - 1];
  if (fOwner.AutoEfetuarPagamento()) RegistrarPagamentoECF(IndiceFPG_ECF, Valor, copia);
  // The coupon is finalised and pending receipts are printed only when the remaining balance is
  // zero or less and auto-finalise is on. The method always returns true.
  if (pendentes.SaldoRestante() <= Currency() && fOwner.AutoFinalizarCupom()) {
    fOwner.FinalizarCupom(false);
    fOwner.ImprimirTransacoesPendentes();
  }
  return true;
}

void TZuCliSiTefCliSiTef::RegistrarPagamentoECF(const std::string& IndiceFPG_ECF, Currency Valor,
                                                TZuCliSiTefResp& Copia) {
  TZuCliSiTefRespostasPendentes& pendentes = fOwner.RespostasPendentes();
  bool registrado = false;
  try {
    // Each printer failure asks the operator. "Yes" retries the payment. Any other answer tries to
    // cancel the coupon, ignoring errors, and leaves the loop with `registrado` false.
    while (!registrado) {
      try {
        fOwner.ECFPagamento(IndiceFPG_ECF, Valor);
        // Example: a balance of 100.00 with a 30.00 payment leaves 70.00, rounded to cents.
        pendentes.SetSaldoAPagar(ArredondaCentavos(pendentes.SaldoAPagar() - Valor));
        Copia.SetOrdemPagamento(pendentes.Count() + 1);
        registrado = true;
      } catch (const EZuCliSiTefECF&) {
        if (fOwner.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmYesNo,
                              "Impressora não responde\r\nDeseja imprimir novamente ?") != mrYes) {
          try {
            fOwner.ComandarECF(TZuCliSiTefOperacaoECF::opeCancelaCupom);
          } catch (const std::exception&) {
            // The coupon may already be gone; the transactions are undone below all the same.
          }
          break;
        }
      }
    }
  } catch (...) {
    // Any other exception, including one from the message dialog, undoes the pending transactions
    // before it propagates.
    fOwner.CancelarTransacoesPendentes();
    throw;
  }
  if (!registrado) fOwner.CancelarTransacoesPendentes();
}

void TZuCliSiTefCliSiTef::VerificarIniciouRequisicao() {
  // Guards operations that need an open request, as marked by `IniciarFuncaoSiTef`.
  if (!fIniciouRequisicao) throw EZuCliSiTefErro("Nenhuma Requisição Iniciada");
}

}  // namespace kestrom
