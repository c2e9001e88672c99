/*
 * The CliSiTef manager loads the CliSiTef library, then configures it with the address, store,
 * terminal and extra parameters. After that it recovers the backups left by a crash. Every call
 * into the library goes through EntryPoints(). A slot that is still null means the library is not
 * loaded, or its load stopped partway; each checked call then throws kErroIniciarTEF. Card reads
 * show prompts on the operator and customer screens, call the library, clear the prompts and put
 * back the default PinPad message. Library error codes become messages shown through the owner.
 */
#include "clisitef/zu_clisitef_clisitef.h"

#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "clisitef/clisitef_codigos.h"
#include "clisitef/modal_message.h"
#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_resp_clisitef.h"
#include "platform/cp1252.h"
#include "platform/text.h"

namespace kestrom {
namespace {

// This message is written back to the PinPad after every card read.
constexpr char kMensagemPinPadPadrao[] = "** BOA VIAGEM **";

// The text of a ConfiguraIntSiTefInterativoEx result that is an error; nullptr for success.
const char* ErroConfiguracao(int32_t Resultado) {
  // Only the codes listed here count as errors. Zero, and any code not listed, yields nullptr, so
  // Inicializar goes on as on success.
  switch (Resultado) {
    case 1:
      return "Endereço IP inválido ou não resolvido";
    case 2:
      return "Código da loja inválido";
    case 3:
      return "Código de terminal inválido";
    case 6:
      return "Erro na inicialização do TCP/IP";
    case 7:
      return "Falta de memória";
    case 8:
      return "Não encontrou a dll do \"TEF\" ou ela está com problemas";
    case 10:
      return "O PinPad não está devidamente configurado no arquivo CliSiTef.ini";
    case 11:
      return "Dados inválidos passados pela automação.";
    case 12:
      return "Modo seguro não ativo (possível falta de configuração no servidor SiTef do arquivo "
             ".cha).";
    case 13:
      return "Caminho da DLL inválido (o caminho completo das bibliotecas está muito grande).";
    default:
      return nullptr;
  }
}

// The text up to the first NUL of a work area (at most its size), without trailing blanks.
template <size_t N>
AnsiString TextoDaArea(const std::array<char, N>& area) {
  // strnlen stops at N, so an area that the library filled without a NUL is read in full and not
  // beyond.
  return TrimRight(std::string_view(area.data(), strnlen(area.data(), N)));
}

}  // namespace

TZuCliSiTefCliSiTef::TZuCliSiTefCliSiTef(TZuCliSiTef& AOwner)
    : TZuCliSiTefClass(&AOwner), fOwner(AOwner) {
  fpTipo = TZuCliSiTefTipo::gpCliSiTef;
  SetName("CliSiTef");
  // The base constructor's plain response is replaced with the CliSiTef kind of response. Its
  // TipoGP is then set to match this manager.
  fpResp = std::make_unique<TZuCliSiTefRespCliSiTef>();
  fpResp->SetTipoGP(TZuCliSiTefTipo::gpCliSiTef);
}

TZuCliSiTefCliSiTef::~TZuCliSiTefCliSiTef() = default;

void TZuCliSiTefCliSiTef::CarregarFuncoesDLL() {
  try {
    fBiblioteca.Load(CliSiTefLibrary::LibraryPath(fPathDLL));
  } catch (const CliSiTefLoadError& falha) {
    // The failure is logged with its cause and rethrown, so Inicializar stops before configuring
    // the library.
    GravaLog(Utf8ToAnsi(std::string(falha.what()) + " (" + falha.Cause() + ")"));
    throw;
  }
}

AnsiString TZuCliSiTefCliSiTef::ParametrosConfiguracao() const {
  std::string linhas;
  for (const std::string& linha : fParametrosAdicionais) linhas += linha + "\r\n";
  std::string entradas;
  const std::string aparado = Trim(linhas);
  // Each CRLF between the entries becomes ';', and ++i skips its '\n'. For example, {"A=1","B=2"}
  // gives "A=1;B=2" and then "[A=1;B=2];{ValorIncluiTaxa=0;};". An empty list gives
  // "[];{ValorIncluiTaxa=0;};".
  for (size_t i = 0; i < aparado.size(); ++i) {
    if (aparado.compare(i, 2, "\r\n") == 0) {
      entradas += ';';
      ++i;
    } else {
      entradas += aparado[i];
    }
  }
  std::string texto = "[" + entradas + "];" + "{ValorIncluiTaxa=0;};";
  // The ParmsClient block is added only when both CNPJs are non-empty. The test uses the untrimmed
  // values, so a value of blanks alone still adds the block.
  if (!fOwner.CNPJLoja().empty() && !fOwner.CNPJDorvex().empty()) {
    texto += "[ParmsClient=1=" + Trim(fOwner.CNPJLoja()) + ";2=" + Trim(fOwner.CNPJDorvex()) + "];";
  }
  return Utf8ToAnsi(texto);
}

void TZuCliSiTefCliSiTef::Inicializar() {
  if (Inicializado()) return;
  CarregarFuncoesDLL();
  const AnsiString parametros = ParametrosConfiguracao();
  GravaLog("*** ConfiguraIntSiTefInterativoEx. EnderecoIP: " + fEnderecoIP +
           " CodigoLoja: " + fCodigoLoja + " NumeroTerminal: " + fNumeroTerminal +
           " Resultado: 0 ParametrosAdicionais: " + parametros);
  const int32_t resultado = EntryPoints().ConfiguraIntSiTefInterativoEx(
      fEnderecoIP.c_str(), fCodigoLoja.c_str(), fNumeroTerminal.c_str(), 0, parametros.c_str());
  // The line above is written before the call; this one records what the library answered.
  GravaLog("*** ConfiguraIntSiTefInterativoEx. Retorno: " + std::to_string(resultado));
  // On an error the flag stays false, so a later Inicializar loads and configures again. The modal
  // message is skipped in service mode, but the exception is thrown in both modes.
  if (const char* erro = ErroConfiguracao(resultado)) {
    if (!fModoServico) ShowModalMessage(erro);
    throw EZuCliSiTefErro(erro);
  }
  GravaLog(Name() + " Inicializado CliSiTEF");
  try {
    fOwner.EstadoECF();
  } catch (const std::exception&) {
    // The printer's state is only asked for; a failure does not stop the initialisation.
  }
  // The flag is set before the recovery, so the manager stays marked initialised even when
  // RecuperarRespostasBackup throws.
  fpInicializado = true;
  RecuperarRespostasBackup();
}

void TZuCliSiTefCliSiTef::DesInicializar() {
  // The library is unloaded before the base clears the flag and logs.
  fBiblioteca.Unload();
  TZuCliSiTefClass::DesInicializar();
}

void TZuCliSiTefCliSiTef::AtivarGP() {
  // This manager has no separate standard manager program to start, so this always throws.
  throw Exception("CliSiTef não pode ser ativado localmente");
}

// The value passed in is ignored, and the copy count stays at 2.
void TZuCliSiTefCliSiTef::SetNumVias(int32_t) { fpNumVias = 2; }

int32_t TZuCliSiTefCliSiTef::DefineMensagemPermanentePinPad(const AnsiString& Mensagem) {
  if (EntryPoints().EscreveMensagemPermanentePinPad == nullptr) throw Exception(kErroIniciarTEF);
  return EntryPoints().EscreveMensagemPermanentePinPad(Mensagem.c_str());
}

TZuCliSiTefPresencaPinPad TZuCliSiTefCliSiTef::PresencaPinPad() {
  // A library whose load stopped before VerificaPresencaPinPad has the message slot filled
  // but not this one: both must be there.
  if (EntryPoints().EscreveMensagemPermanentePinPad == nullptr ||
      EntryPoints().VerificaPresencaPinPad == nullptr) {
    // Both slots are checked because EscreveMensagemPermanentePinPad can be filled while
    // VerificaPresencaPinPad is not.
    throw Exception(kErroIniciarTEF);
  }
  // 1 means connected, 0 none, and -1 an error. Any other value maps to ppDesconhecido.
  switch (EntryPoints().VerificaPresencaPinPad()) {
    case 1:
      return TZuCliSiTefPresencaPinPad::ppConectado;
    case 0:
      return TZuCliSiTefPresencaPinPad::ppNenhum;
    case -1:
      return TZuCliSiTefPresencaPinPad::ppErro;
    default:
      return TZuCliSiTefPresencaPinPad::ppDesconhecido;
  }
}

std::string TZuCliSiTefCliSiTef::VerificarPresencaPinPad() {
  switch (PresencaPinPad()) {
    case TZuCliSiTefPresencaPinPad::ppConectado:
      return "PINPAD conectado com sucesso...";
    case TZuCliSiTefPresencaPinPad::ppNenhum:
      return "Nenhum PINPAD conectado...";
    case TZuCliSiTefPresencaPinPad::ppErro:
      return "Erro na DLL ou arquivo .INI do PINPAD";
    case TZuCliSiTefPresencaPinPad::ppDesconhecido:
      break;
  }
  // An unknown presence result gives an empty text.
  return "";
}

int32_t TZuCliSiTefCliSiTef::LerCartaoSeguro() {
  // The message slot is checked too, because the read ends by writing the default PinPad message.
  if (EntryPoints().LeCartaoDiretoEx == nullptr ||
      EntryPoints().EscreveMensagemPermanentePinPad == nullptr) {
    throw Exception(kErroIniciarTEF);
  }
  fOwner.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmExibirMsgOperador, "Passe o cartão");
  fOwner.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmExibirMsgCliente, "Passe o cartão");
  // The areas are zero-filled, so TextoDaArea finds a NUL even when the library writes less than
  // the area holds.
  std::array<char, 25> area_reservada{};
  std::array<char, 129> area_identificacao{};
  std::array<char, 129> area_complemento{};
  const int32_t status = EntryPoints().LeCartaoDiretoEx(
      area_reservada.data(), area_identificacao.data(), area_complemento.data(), 0, 0);
  const AnsiString identificacao = TextoDaArea(area_identificacao);
  const AnsiString complemento = TextoDaArea(area_complemento);
  AnsiString id_amigo = identificacao;
  // For example, identification "123" with complement "ABC" gives "123\r ( ABC )". With an empty
  // complement, only "123" is kept.
  if (!complemento.empty()) id_amigo += "\r ( " + complemento + " )";
  // The text is stored on the owner in UTF-8. The library's status is returned unchanged, whatever
  // it is.
  fOwner.SetIDAmigo(AnsiToUtf8(id_amigo));
  fOwner.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmExibirMsgOperador, "");
  fOwner.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmExibirMsgCliente, "");
  DefineMensagemPermanentePinPad(kMensagemPinPadPadrao);
  return status;
}

int32_t TZuCliSiTefCliSiTef::LerTrilha3(AnsiString&) {
  DefineMensagemPermanentePinPad("ID Amigo");
  std::array<char, 4> area{};
  const int32_t status = EntryPoints().LeTrilha3(area.data());
  // A status of kStatusContinuar continues the pending SiTef function. The default PinPad message
  // is then put back.
  if (status == kStatusContinuar) ContinuarFuncaoSiTef(true, "", "", "", "0");
  DefineMensagemPermanentePinPad(kMensagemPinPadPadrao);
  return status;
}

void TZuCliSiTefCliSiTef::MensagemErroRetorno(int32_t Codigo) {
  std::string texto;
  switch (Codigo) {
    case -1:
      texto = "Módulo não inicializado";
      break;
    case -2:
      texto = "Operação cancelada pelo operador";
      break;
    case -3:
      texto = "Fornecida uma modalidade inválida";
      break;
    case -4:
      texto = "Falta de memória para rodar a função";
      break;
    case -5:
      texto =
          "Não foi possivel realizar a conexão com o servidor SiTef\r\nPor favor tente mais "
          "tarde...";
      break;
    case -6:
      texto = "Operação cancelada pelo usuário";
      break;
    default:
      // Codes not listed produce one of two texts. For example, -7 gives "Operadora do cartão de
      // crédito off-line (-7)", while 5, and also 0, give "Negada pelo autorizador (5)" and "(0)".
      texto =
          Codigo < 0 ? "Operadora do cartão de crédito off-line (" : "Negada pelo autorizador (";
      texto += std::to_string(Codigo) + ")";
  }
  // The text goes to the owner as an opmExcept message; this method throws nothing itself.
  fOwner.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmExcept, texto);
}

}  // namespace kestrom
