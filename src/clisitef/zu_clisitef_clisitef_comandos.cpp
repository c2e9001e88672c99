// The command loop of the CliSiTef binding: ContinuaFuncaoSiTefInterativo is called again and
// again, each command it returns is performed (a message shown, a menu offered, a field
// collected, a value stored) and its answer sent with the next call, until a status other than
// 10000 ends the dialogue. Some questions are answered without asking anybody: the card data
// the caller gave, the data of the transaction being cancelled, preset answers and known menus.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clisitef/clisitef_codigos.h"
#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_clisitef.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_formata.h"
#include "clisitef/zu_clisitef_resp_clisitef.h"
#include "clisitef/zu_clisitef_texto.h"
#include "clisitef/zu_clisitef_valor.h"
#include "platform/cp1252.h"
#include "platform/regional.h"
#include "platform/text.h"

namespace kestrom {
namespace {

using Mensagem = TZuCliSiTefOperacaoMensagem;

// How many bytes of the identifier that follows the first byte of the buffer a track-3 read
// appends to IDAmigo.
constexpr size_t kTamanhoIDAmigo = 10;

// Texts of the menus the component answers by itself.
constexpr char kMenuMagneticoDigitado[] = "1:Magnetico/Chip;2:Digitado;";
// Matched with starts_with, so any menu whose text begins with "1:A Vista" counts, whatever
// options follow it.
constexpr std::string_view kMenuAVista = "1:A Vista";
constexpr std::string_view kMenuVisaElectron = "1:VISA ELECTRON";
// Modalities of OperacaoCRT whose menus the component answers by itself.
constexpr int32_t kModalidadeDebito = 2;
// Compared with fOperacaoCRT in ResponderMenuAutomaticamente; with any other OperacaoCRT,
// including the default 0, every menu goes to the host.
constexpr int32_t kModalidadeCredito = 3;
// Money questions answered with zero unless the component was told to ask.
constexpr char kPerguntaTaxaEmbarque[] = "Forneca a taxa de embarque";
// The two fee questions are compared with the whole trimmed buffer text and go to the host only
// when FornecerTaxaDeEmbarque or FornecerTaxaDeServico is true; the withdrawal question below is
// always answered with zero.
constexpr char kPerguntaTaxaServico[] = "Forneca a taxa de servico";
constexpr char kPerguntaSaqueVisaElectron[] = "VISA ELECTRON\nSAQUE";

// Sets the component's `Campo` to `Valor` (8-bit) only when it is empty.
void CopiarSeVazio(std::string& Campo, const AnsiString& Valor) {
  // Only the first value a dialogue stores is kept. ContinuarFuncaoSiTef empties the wallet and
  // customer fields before each loop, but not fCodigoRede, the NSUs, the authorisation code or
  // fCodigoHASH, so a value left from an earlier request blocks a new one.
  if (Campo.empty()) Campo = AnsiToUtf8(Valor);
}

}  // namespace

// One instance per ContinuarFuncaoSiTef call, kept on the stack; its buffer is handed to the
// library at every step, carrying the answer in and the library's next text out.
struct TZuCliSiTefCliSiTef::TDialogo {
  bool ColetarIDAmigo = false;
  // The caller's card data (8-bit); QtdParcela may be replaced by a typed answer.
  AnsiString NumeroCartao;
  AnsiString DataVencimento;
  AnsiString CVV;
  AnsiString QtdParcela;

  // The buffer shared with the library for the whole dialogue.
  std::vector<char> Buffer = std::vector<char>(kTamanhoBufferSiTef, '\0');
  // Starts at the continue status so the do-while in ContinuarFuncaoSiTef makes at least one call.
  int32_t Status = kStatusContinuar;
  // Filled by the library at each call; TipoCampo also selects the preset answer and the response
  // field an answer is recorded under.
  int32_t ProximoComando = 0;
  int32_t TipoCampo = 0;
  int16_t TamanhoMinimo = 0;
  int16_t TamanhoMaximo = 0;
  // The code sent with the next call; PassoDialogo resets it after each call, so a back or stop
  // request is sent only once.
  int32_t Continua = kContinuaSeguir;
  // The buffer up to its first NUL, without trailing blanks.
  AnsiString Texto;
  // What the next call sends in the buffer.
  AnsiString Resposta;
  // Title of the next menus.
  AnsiString Titulo;
  // Set to go back (continue code 1).
  bool VoltarMenu = false;
  // Cleared to stop (continue code -1).
  bool Digitado = true;
};

// Two passes. "@" becomes CR LF first, which cannot form a new "/n"; then each "/n" becomes CR LF.
// Example: "A@B/nC" gives "A\r\nB\r\nC".
std::string TZuCliSiTefCliSiTef::FormatarMensagemSiTef(std::string_view Texto) {
  std::string arrobas;
  for (const char c : Texto) {
    if (c == '@') {
      arrobas += "\r\n";
    } else {
      arrobas += c;
    }
  }
  std::string formatada;
  for (size_t i = 0; i < arrobas.size(); ++i) {
    // compare clamps the length at the end of the string, so a final "/" with nothing after it is
    // copied as it is.
    if (arrobas.compare(i, 2, "/n") == 0) {
      formatada += "\r\n";
      // Skips the "n" of the pair.
      ++i;
    } else {
      formatada += arrobas[i];
    }
  }
  return formatada;
}

int32_t TZuCliSiTefCliSiTef::ContinuarFuncaoSiTef(bool ColetarIDAmigo,
                                                  const std::string& NumeroCartao,
                                                  const std::string& DataVencimento,
                                                  const std::string& CVV,
                                                  const std::string& QtdParcela) {
  // Per-request flags are reset before any step; ArmazenarValor sets fDevolucao and fReimpressao
  // again when the library stores those fields. fIniciouRequisicao lets VerificarIniciouRequisicao
  // pass after any loop run.
  fCancelamento = false;
  fDevolucao = false;
  fReimpressao = false;
  fIniciouRequisicao = true;
  for (std::string* detalhe :
       {&fOwner.fIdDaCarteiraDigital, &fOwner.fNomeCarteiraDigital,
        &fOwner.fBandeiraCarteiraDigital, &fOwner.fValorAprovadoCarteiraDigital,
        &fOwner.fCPFCliente, &fOwner.FCNPJCliente, &fOwner.fTelefoneCliente}) {
    detalhe->clear();
  }
  // Set before the first library call; EncerrarDialogo clears it on both the normal and the
  // exception path.
  fpAguardandoResposta = true;
  // Emptied so that identifiers collected by this run are not appended to an earlier one.
  fOwner.SetIDAmigo("");

  TDialogo dialogo;
  dialogo.ColetarIDAmigo = ColetarIDAmigo;
  dialogo.NumeroCartao = Utf8ToAnsi(NumeroCartao);
  dialogo.DataVencimento = Utf8ToAnsi(DataVencimento);
  dialogo.CVV = Utf8ToAnsi(CVV);
  dialogo.QtdParcela = Utf8ToAnsi(QtdParcela);

  // Input stays locked for the whole loop; each host prompt unlocks just around itself and locks
  // again, and EncerrarDialogo unlocks at the end.
  fOwner.BloquearMouseTeclado(true);
  try {
    do {
      PassoDialogo(dialogo);
    } while (dialogo.Status == kStatusContinuar);
  } catch (...) {
    // Cleanup runs before rethrowing, so a failing handler, an invalid instalment count or an
    // oversize answer still clears AguardandoResposta.
    EncerrarDialogo();
    throw;
  }
  EncerrarDialogo();
  return dialogo.Status;
}

void TZuCliSiTefCliSiTef::PassoDialogo(TDialogo& d) {
  GravaLog("ContinuaFuncaoSiTefInterativo, Chamando: Continua = " + std::to_string(d.Continua) +
           " Buffer = " + d.Resposta);
  // The buffer carries the previous step's answer in and the library's text out; the sizes and
  // command codes are written through the pointers.
  d.Status = EntryPoints().ContinuaFuncaoSiTefInterativo(
      &d.ProximoComando, &d.TipoCampo, &d.TamanhoMinimo, &d.TamanhoMaximo, d.Buffer.data(),
      kTamanhoBufferSiTef, d.Continua);
  d.Continua = kContinuaSeguir;
  // strnlen is bounded by the buffer size, so a buffer without a NUL is not read past its end;
  // trailing blanks are dropped so the exact comparisons with menu and question texts match.
  d.Texto = TrimRight(std::string_view(d.Buffer.data(), strnlen(d.Buffer.data(), d.Buffer.size())));
  // Defaults for every step: empty answer, no back, no stop. Handlers change only what they need.
  d.Resposta.clear();
  d.VoltarMenu = false;
  d.Digitado = true;
  GravaLog("ContinuaFuncaoSiTefInterativo, Retornos: STS = " + std::to_string(d.Status) +
           " ProximoComando = " + std::to_string(d.ProximoComando) +
           " TipoCampo = " + std::to_string(d.TipoCampo) + " Buffer = " + d.Texto + " Tam.Min = " +
           std::to_string(d.TamanhoMinimo) + " Tam.Max = " + std::to_string(d.TamanhoMaximo));

  // A final status performs no command; the buffer still holds what the library wrote, which the
  // identifier collection below reads.
  if (d.Status != kStatusContinuar) {
    GravaLog("*** ContinuaFuncaoSiTefInterativo, Finalizando: STS = " + std::to_string(d.Status));
  } else {
    // The preset answer is placed first; handlers that ask nobody, such as the person type or
    // cheque date fields, send it unchanged, and others may overwrite it.
    if (d.TipoCampo > 0) d.Resposta = RespostaPreDefinida(d.TipoCampo);
    ExecutarComando(d);
  }

  // Only the status 0 step collects. Example: a 15-byte text gives its bytes 2 to 11; a 5-byte
  // text gives its last 4; a 1-byte text adds nothing.
  if (d.Status == kStatusSucesso && d.ColetarIDAmigo) {
    // The identifier follows the buffer's first byte; nothing past the end of the text that
    // CliSiTef wrote belongs to it.
    const std::string_view texto(d.Buffer.data(), strnlen(d.Buffer.data(), d.Buffer.size()));
    if (texto.size() > 1) {
      fOwner.SetIDAmigo(fOwner.IDAmigo() +
                        AnsiToUtf8(AnsiString(texto.substr(1, kTamanhoIDAmigo))));
    }
    RemoverMensagens();
  }
  // Back takes precedence over stop; AguardarTecla sets both, so the library gets the back code.
  if (d.VoltarMenu) {
    d.Continua = kContinuaVoltar;
  } else if (!d.Digitado) {
    d.Continua = kContinuaInterromper;
  }
  // Messages are cleared when going back during the dialogue or when stopping, so no stale text
  // stays on the displays.
  if ((d.Continua == kContinuaVoltar && d.Status == kStatusContinuar) || !d.Digitado) {
    RemoverMensagens();
  }
  // Checked before the copy so an oversize answer is never written into the buffer;
  // ContinuarFuncaoSiTef's catch runs the cleanup.
  if (d.Resposta.size() > static_cast<size_t>(kTamanhoMaximoResposta)) {
    throw EZuCliSiTefErro("Resposta de " + std::to_string(d.Resposta.size()) +
                          " bytes para o campo " + std::to_string(d.TipoCampo) +
                          " excede o limite de " + std::to_string(kTamanhoMaximoResposta) +
                          " bytes do CliSiTef");
  }
  // The answer is written with a terminating NUL; older bytes after it stay in the buffer but lie
  // past the terminator.
  memcpy(d.Buffer.data(), d.Resposta.data(), d.Resposta.size());
  d.Buffer[d.Resposta.size()] = '\0';
}

// Commands not listed are ignored; the answer stays the preset one or empty.
void TZuCliSiTefCliSiTef::ExecutarComando(TDialogo& d) {
  switch (d.ProximoComando) {
    case kCmdArmazenarValor:
      ArmazenarValor(d);
      break;
    case kCmdMsgOperador:
      ExibirMensagem(Mensagem::opmExibirMsgOperador, FormatarMensagemSiTef(d.Texto));
      break;
    case kCmdMsgCliente:
      ExibirMensagem(Mensagem::opmExibirMsgCliente, FormatarMensagemSiTef(d.Texto));
      break;
    case kCmdMsgOperadorCliente:
      ExibirMensagem(Mensagem::opmExibirMsgOperador, FormatarMensagemSiTef(d.Texto));
      ExibirMensagem(Mensagem::opmExibirMsgCliente, FormatarMensagemSiTef(d.Texto));
      break;
    // Kept for every later menu until the title-removal command clears it.
    case kCmdTituloMenu:
      d.Titulo = d.Texto;
      break;
    case kCmdRemoveMsgOperador:
      ExibirMensagem(Mensagem::opmRemoverMsgOperador, "");
      break;
    case kCmdRemoveMsgCliente:
      ExibirMensagem(Mensagem::opmRemoverMsgCliente, "");
      break;
    case kCmdRemoveMsgs:
      RemoverMensagens();
      break;
    case kCmdRemoveTituloMenu:
      d.Titulo.clear();
      break;
    // "0" for yes, "1" for no or any other modal result; an empty question is shown as "CONFIRMA
    // ?".
    case kCmdConfirmacao:
      d.Resposta =
          ExibirMensagem(Mensagem::opmYesNo, d.Texto.empty() ? "CONFIRMA ?" : d.Texto) == mrYes
              ? '0'
              : '1';
      break;
    case kCmdMenu:
      ExibirMenu(d);
      break;
    case kCmdAguardaTecla:
      AguardarTecla(d);
      break;
    // Without a handler the wait is never interrupted; a handler that sets the flag stops the
    // dialogue through Digitado.
    case kCmdAguardaInterrompivel: {
      bool interromper = false;
      if (fOwner.OnAguardaResp) fOwner.OnAguardaResp("23", 0, interromper);
      if (interromper) d.Digitado = false;
      break;
    }
    case kCmdColetaCampo:
      ColetarCampo(d);
      break;
    case kCmdColetaCheque:
      ColetarCheque(d);
      break;
    case kCmdColetaValor:
      ColetarValor(d);
      break;
    case kCmdColetaCodigoBarras:
      fOwner.BloquearMouseTeclado(false);
      ObterCampo(d, TZuCliSiTefCliSiTefOperacaoCampo::tcBarCode);
      fOwner.BloquearMouseTeclado(true);
      break;
    // Nothing is shown when the field type differs or no handler is set.
    case kCmdQRCode:
      if (d.TipoCampo == kCampoQRCode && fOwner.OnExibeQRCode) {
        fOwner.OnExibeQRCode(AnsiToUtf8(d.Texto));
      }
      break;
    case kCmdExibeQRCode:
      // Only the QR text field goes to opmQRCode; any other text is shown on both displays.
      if (d.TipoCampo == kCampoTextoQRCode) {
        ExibirMensagem(Mensagem::opmQRCode, FormatarMensagemSiTef(d.Texto));
      } else {
        ExibirMensagem(Mensagem::opmExibirMsgOperador, FormatarMensagemSiTef(d.Texto));
        ExibirMensagem(Mensagem::opmExibirMsgCliente, FormatarMensagemSiTef(d.Texto));
      }
      break;
    default:
      break;
  }
}

void TZuCliSiTefCliSiTef::ArmazenarValor(TDialogo& d) {
  TZuCliSiTefRespCliSiTef& resp = RespCliSiTef();
  // Every stored value is first recorded in the response under its field; the cases below add side
  // effects.
  resp.GravaInformacao(d.TipoCampo, d.Texto);
  switch (d.TipoCampo) {
    case kCampoConfirmacao15:
    case kCampoConfirmacao25:
      // Overwrites the raw text just recorded for the confirmation fields.
      resp.GravaInformacao(d.TipoCampo, "True");
      break;
    case kCampoIdCarteiraDigital:
      CopiarSeVazio(fOwner.fIdDaCarteiraDigital, d.Texto);
      break;
    case kCampoNomeCarteiraDigital:
      CopiarSeVazio(fOwner.fNomeCarteiraDigital, d.Texto);
      break;
    case kCampoBandeiraCarteiraDigital:
      CopiarSeVazio(fOwner.fBandeiraCarteiraDigital, d.Texto);
      break;
    case kCampoValorCarteiraDigital:
      CopiarSeVazio(fOwner.fValorAprovadoCarteiraDigital, d.Texto);
      break;
    case kCampoDevolucao:
      // Read by FinalizarTransacao, which then tells the operator to keep the receipt.
      fDevolucao = true;
      break;
    case kCampoCodigoRede:
      CopiarSeVazio(fOwner.fCodigoRede, d.Texto);
      break;
    case kCampoCodigoBandeira:
      CopiarSeVazio(fOwner.fCodigoBandeira, d.Texto);
      break;
    case kCampoNSU:
      CopiarSeVazio(fOwner.fCodigoNSU, d.Texto);
      break;
    case kCampoNSUHost:
      CopiarSeVazio(fOwner.fCodigoNSUHost, d.Texto);
      break;
    case kCampoCodigoAutorizacao:
      CopiarSeVazio(fOwner.fCodigoAutorizacao, d.Texto);
      break;
    case kCampoSenha:
      // The handler may set VoltarMenu to send the back code.
      if (fOwner.OnObterSenha) fOwner.OnObterSenha(AnsiToUtf8(d.Texto), d.VoltarMenu);
      break;
    case kCampoDocumentoPessoa:
      CopiarSeVazio(fOwner.fCPFCliente, d.Texto);
      break;
    case kCampoCNPJCliente:
      CopiarSeVazio(fOwner.FCNPJCliente, d.Texto);
      break;
    case kCampoTelefoneCliente:
      CopiarSeVazio(fOwner.fTelefoneCliente, d.Texto);
      break;
    case kCampoMsgOperador:
      ExibirMensagem(Mensagem::opmExibirMsgOperador, FormatarMensagemSiTef(d.Texto));
      break;
    case kCampoCodigoHASH:
      CopiarSeVazio(fCodigoHASH, d.Texto);
      break;
    default:
      // Any field in the reprint range marks the request a reprint, so FinalizarTransacao skips
      // the library for it.
      if (d.TipoCampo >= kCampoReimpressaoInicio && d.TipoCampo <= kCampoReimpressaoFim) {
        fReimpressao = true;
      }
      break;
  }
}

// Example: with OperacaoCRT 3 and a menu beginning "1:A Vista", QtdParcela "01" gives "1" and "03"
// gives "2"; the magnetic/typed menu always gets "1". With OperacaoCRT 2 all three menus get "1".
bool TZuCliSiTefCliSiTef::ResponderMenuAutomaticamente(TDialogo& d) const {
  const bool magnetico_digitado = d.Texto == kMenuMagneticoDigitado;
  const bool a_vista = d.Texto.starts_with(kMenuAVista);
  if (fOperacaoCRT == kModalidadeDebito &&
      (magnetico_digitado || a_vista || d.Texto.starts_with(kMenuVisaElectron))) {
    d.Resposta = '1';
    return true;
  }
  if (fOperacaoCRT == kModalidadeCredito && (magnetico_digitado || a_vista)) {
    // In cash only when the caller asked for one instalment.
    d.Resposta = (magnetico_digitado || d.QtdParcela == "01") ? '1' : '2';
    return true;
  }
  return false;
}

void TZuCliSiTefCliSiTef::ExibirMenu(TDialogo& d) {
  if (ResponderMenuAutomaticamente(d)) return;
  // Options arrive separated by ";", each as code, ":", text.
  AnsiString linhas = d.Texto;
  for (char& c : linhas) {
    if (c == ';') c = '\n';
  }
  const std::vector<std::string> opcoes = DivideLinhas(linhas);
  std::vector<std::string> titulos;
  for (const std::string& opcao : opcoes) titulos.push_back(AnsiToUtf8(opcao));
  // Stays -1 when there is no handler or nothing is chosen, which stops the dialogue below.
  int32_t item = -1;
  fOwner.BloquearMouseTeclado(false);
  if (fOwner.OnExibeMenu) fOwner.OnExibeMenu(AnsiToUtf8(d.Titulo), titulos, item, d.VoltarMenu);
  fOwner.BloquearMouseTeclado(true);
  // Going back is honoured before the chosen item is checked.
  if (d.VoltarMenu) return;
  if (item < 0 || static_cast<size_t>(item) >= opcoes.size()) {
    d.Digitado = false;
    return;
  }
  const std::string& escolhida = opcoes[item];
  const size_t dois_pontos = escolhida.find(':');
  // Example: "1:Credito;2:Debito;" with item 1 sends "2"; an option without ":" sends an empty
  // answer.
  d.Resposta = dois_pontos == std::string::npos ? "" : escolhida.substr(0, dois_pontos);
}

void TZuCliSiTefCliSiTef::AguardarTecla(TDialogo& d) {
  const AnsiString texto = d.Texto.empty() ? "PRESSIONE <ENTER>" : d.Texto;
  const std::string aparado = Trim(texto);
  // The untrimmed text is shown as an error; any other text is not shown at all.
  if (aparado == "Unauthorized") {
    ExibirMensagem(Mensagem::opmExcept, texto);
  } else if (aparado == "Transacao ja efetuada") {
    fOwner.DoExibeMsg(Mensagem::opmOK,
                      "Transação já efetuada no sitef\r\nImprima o ultimo comprovante de "
                      "pagamento e informe o pagamento manual.");
  }
  // Nobody presses a key here: the library is told to go back.
  d.VoltarMenu = true;
  d.Digitado = false;
}

void TZuCliSiTefCliSiTef::ColetarCampo(TDialogo& d) {
  TZuCliSiTefRespCliSiTef& resp = RespCliSiTef();
  fOwner.BloquearMouseTeclado(false);
  // Input is unlocked for all field cases, including those that ask nobody.
  switch (d.TipoCampo) {
    case kCampoTipoPessoa:
    case kCampoDocumentoPessoa:
    case kCampoDataCheque:
      // Answered with the preset answer, already in Resposta.
      break;
    case kCampoCodigoSeguranca:
      if (d.CVV.empty()) {
        ObterCampo(d, TZuCliSiTefCliSiTefOperacaoCampo::tcSeguranca);
      } else {
        // A CVV given by the caller is sent without asking.
        d.Resposta = d.CVV;
      }
      break;
    case kCampoSenha:
      if (fOwner.OnObterSenha) fOwner.OnObterSenha(AnsiToUtf8(d.Texto), d.VoltarMenu);
      break;
    default:
      // During a cancellation the date, NSU and value are answered from the Cancelando fields
      // instead of asking.
      if (fCancelandoTransacaoTEF && d.TipoCampo == kCampoDataTransacaoCancelada) {
        d.Resposta = FormatDateTime("ddmmyyyy", fCancelandoTransacaoDATA);
      } else if (fCancelandoTransacaoTEF && d.TipoCampo == kCampoNSUTransacaoCancelada) {
        d.Resposta = Utf8ToAnsi(fCancelandoTransacaoNSU);
      } else if (fCancelandoTransacaoTEF && d.TipoCampo == kCampoValorTransacao) {
        d.Resposta = FormataValor(fCancelandoTransacaoVALOR);
      } else {
        if (d.TipoCampo == kCampoNumeroCartao && !d.NumeroCartao.empty()) {
          d.Resposta = d.NumeroCartao;
        } else if (d.TipoCampo == kCampoDataVencimento && !d.DataVencimento.empty()) {
          d.Resposta = d.DataVencimento;
        }
        // Example: "03" is sent as it is; "00" or a negative count asks the host and keeps the
        // typed answer, which the credit menu then compares with "01"; "abc" throws and ends the
        // dialogue.
        if (d.TipoCampo == kCampoQtdParcelas && !d.QtdParcela.empty() && d.QtdParcela != "01") {
          const std::optional<int64_t> parcelas = ParseInteger(Trim(d.QtdParcela));
          if (!parcelas) {
            throw Exception("Quantidade de parcelas inválida: \"" + AnsiToUtf8(d.QtdParcela) +
                            "\"");
          }
          if (*parcelas > 0) {
            d.Resposta = d.QtdParcela;
          } else {
            ObterCampo(d, TZuCliSiTefCliSiTefOperacaoCampo::tcString);
            if (d.Digitado) d.QtdParcela = d.Resposta;
          }
        } else if (d.NumeroCartao.empty() && d.DataVencimento.empty()) {
          ObterCampo(d, TZuCliSiTefCliSiTefOperacaoCampo::tcString);
        }
      }
      // Every answer of this branch is recorded in the response under its field, even an empty
      // one.
      resp.GravaInformacao(d.TipoCampo, d.Resposta);
      break;
  }
  fOwner.BloquearMouseTeclado(true);
}

void TZuCliSiTefCliSiTef::ColetarCheque(TDialogo& d) {
  fOwner.BloquearMouseTeclado(false);
  if (d.TipoCampo == kCampoDadosCheque) {
    // A preset of only blanks counts as none and goes to OnObtemCheque instead.
    const AnsiString preset = RespostaPreDefinida(kCampoDadosCheque);
    if (!Trim(preset).empty()) {
      d.Resposta = preset;
    } else if (fOwner.OnObtemCheque) {
      fOwner.OnObtemCheque(AnsiToUtf8(d.Texto), d.TipoCampo,
                           TZuCliSiTefCliSiTefOperacaoCampo::tcString, d.Resposta, d.Digitado,
                           d.VoltarMenu);
    }
  } else {
    // Any other cheque field is asked as CMC7 through OnObtemCampo.
    ObterCampo(d, TZuCliSiTefCliSiTefOperacaoCampo::tcCMC7);
  }
  fOwner.BloquearMouseTeclado(true);
}

void TZuCliSiTefCliSiTef::ColetarValor(TDialogo& d) {
  // Returns before unlocking input; this value is recorded in the response, the zero answers below
  // are not.
  if (fCancelandoTransacaoTEF && d.TipoCampo == kCampoValorTransacao) {
    d.Resposta = FormataValor(fCancelandoTransacaoVALOR);
    RespCliSiTef().GravaInformacao(d.TipoCampo, d.Resposta);
    return;
  }
  bool perguntar = true;
  if (d.Texto == kPerguntaTaxaEmbarque) {
    perguntar = fOwner.FornecerTaxaDeEmbarque();
  } else if (d.Texto == kPerguntaTaxaServico) {
    perguntar = fOwner.FornecerTaxaDeServico();
  } else if (d.Texto == kPerguntaSaqueVisaElectron) {
    perguntar = false;
  }
  if (!perguntar) {
    // The formatted zero value.
    d.Resposta = FormataValor(Currency());
    return;
  }
  fOwner.BloquearMouseTeclado(false);
  ObterCampo(d, TZuCliSiTefCliSiTefOperacaoCampo::tcCurrency);
  fOwner.BloquearMouseTeclado(true);
  // Applied to whatever the host left, including an untouched preset.
  d.Resposta = NormalizarValorDigitado(d.Resposta);
}

void TZuCliSiTefCliSiTef::ObterCampo(TDialogo& d, TZuCliSiTefCliSiTefOperacaoCampo Operacao) {
  // Without a handler the answer stays the preset or empty, Digitado stays true and the dialogue
  // goes on.
  if (!fOwner.OnObtemCampo) return;
  fOwner.OnObtemCampo(AnsiToUtf8(d.Texto), d.TamanhoMinimo, d.TamanhoMaximo, d.TipoCampo, Operacao,
                      d.Resposta, d.Digitado, d.VoltarMenu);
}

int TZuCliSiTefCliSiTef::ExibirMensagem(TZuCliSiTefOperacaoMensagem Operacao,
                                        const AnsiString& Texto) {
  // Texts are converted from 8-bit to UTF-8 before reaching the component; the modal result is
  // passed back for confirmations.
  return fOwner.DoExibeMsg(Operacao, AnsiToUtf8(Texto));
}

void TZuCliSiTefCliSiTef::RemoverMensagens() {
  ExibirMensagem(Mensagem::opmRemoverMsgOperador, "");
  ExibirMensagem(Mensagem::opmRemoverMsgCliente, "");
}

void TZuCliSiTefCliSiTef::EncerrarDialogo() {
  // The flag is cleared even when decoding the content fails, so the next request can start.
  struct Liberacao {
    bool& AguardandoResposta;
    // The destructor runs after logging and decoding, even when they throw.
    ~Liberacao() { AguardandoResposta = false; }
  } liberacao{fpAguardandoResposta};
  // Input is unlocked before the response is logged and decoded.
  fOwner.BloquearMouseTeclado(false);
  GravaLog(fpResp->Conteudo().Texto());
  // Turns the collected response content into the response record's properties.
  fpResp->ConteudoToProperty();
}

}  // namespace kestrom
