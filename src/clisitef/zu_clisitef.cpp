/*
 * Implements the payment component's coordination. Construction registers the CliSiTef manager in
 * the owned list and keeps raw pointers to it; every payment operation then finds the current
 * manager through TefAtual and forwards to it. Life-cycle calls either select one kind and act on
 * the current manager, or, with gpNenhum, walk every enabled manager in the list. Operations that
 * start a request clear the confirmed flag first through NovaTransacao; CNF and NCN do not.
 * Fiscal-printer queries go through OnInfoECF with logging, and the configuration setters check
 * ranges or refuse changes while responses are pending.
 */
#include "clisitef/zu_clisitef.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "clisitef/zu_clisitef_clisitef.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "platform/cp1252.h"
#include "platform/currency.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace kestrom {
namespace {

constexpr char kAbout[] = "ZuCliSiTef Ver: 4.3.4";

// The message of a required callback that is not assigned.
std::string EventoNaoProgramado(const char* Evento) {
  // The message quotes the event's display name, for example: Evento "OnInfoECF" não programado.
  return std::string("Evento \"") + Evento + "\" não programado";
}

// `texto` as a number with "." or "," as decimal separator; nothing when it is not one.
std::optional<double> LeNumero(std::string_view texto) {
  // Trims first, then turns every comma into a dot, so "12,50" and "12.50" read alike. A leading
  // '+' is dropped because from_chars rejects it; " +3,5 " becomes "3.5".
  std::string numero(Trim(texto));
  for (char& c : numero) {
    if (c == ',') c = '.';
  }
  if (!numero.empty() && numero.front() == '+') numero.erase(0, 1);
  double valor = 0;
  const char* fim = numero.data() + numero.size();
  const auto [ptr, erro] = std::from_chars(numero.data(), fim, valor);
  // Rejects empty text, parse errors, trailing characters (so "1.5x" fails) and non-finite results
  // such as those from_chars gives for "inf" or "nan".
  if (numero.empty() || erro != std::errc() || ptr != fim || !std::isfinite(valor)) {
    return std::nullopt;
  }
  return valor;
}

}  // namespace

void TZuCliSiTefIdentificacao::SetNomeAplicacao(const std::string& Value) {
  fNomeAplicacao = Trim(Value);
}
void TZuCliSiTefIdentificacao::SetVersaoAplicacao(const std::string& Value) {
  fVersaoAplicacao = Trim(Value);
}
void TZuCliSiTefIdentificacao::SetSoftwareHouse(const std::string& Value) {
  fSoftwareHouse = Trim(Value);
}
void TZuCliSiTefIdentificacao::SetRazaoSocial(const std::string& Value) {
  fRazaoSocial = Trim(Value);
}

TZuCliSiTef::TZuCliSiTef() {
  // The raw pointer is taken before ownership moves into fTEFList. The vector stores unique_ptrs,
  // so the manager object itself does not move when the vector grows.
  auto clisitef = std::make_unique<TZuCliSiTefCliSiTef>(*this);
  fTefCliSiTef = clisitef.get();
  fTEFList.push_back(std::move(clisitef));
  SetGPAtual(TZuCliSiTefTipo::gpTefDial);
}

TZuCliSiTef::~TZuCliSiTef() = default;

// ---- Life cycle ----

void TZuCliSiTef::Inicializar(TZuCliSiTefTipo GP) {
  // The display name "OnComandaImpressão" carries an accent, unlike the member OnComandaImpressao,
  // so the thrown message differs from the member's spelling.
  const std::pair<const bool, const char*> obrigatorios[] = {
      {static_cast<bool>(OnExibeMsg), "OnExibeMsg"},
      {static_cast<bool>(OnComandaECF), "OnComandaECF"},
      {static_cast<bool>(OnComandaImpressao), "OnComandaImpressão"},
      {static_cast<bool>(OnComandaECFAbreVinculado), "OnComandaECFAbreVinculado"},
      {static_cast<bool>(OnComandaECFImprimeVia), "OnComandaECFImprimeVia"},
      {static_cast<bool>(OnInfoECF), "OnInfoECF"},
  };
  for (const auto& [atribuido, evento] : obrigatorios) {
    if (!atribuido) throw Exception(EventoNaoProgramado(evento));
  }

  // PathBackup fills in the default folder when none is set. The second existence check is what
  // detects a folder that could not be created, whatever ForceDirectories did.
  const std::string& pasta_backup = PathBackup();
  if (!DirectoryExists(pasta_backup)) ForceDirectories(pasta_backup);
  if (!DirectoryExists(pasta_backup)) {
    throw Exception("Diretório de Backup não existente:\r\n" + pasta_backup);
  }

  // Selecting GP can leave fTefClass null, because any kind but gpCliSiTef is only recorded; hence
  // the null check before use.
  if (GP != TZuCliSiTefTipo::gpNenhum) {
    SetGPAtual(GP);
    if (fTefClass == nullptr) throw Exception("Erro ao conectar com servidor TEF");
    // The manager is enabled only after a successful initialise. On failure the cause is logged
    // through fTefClass, and the manager is de-initialised before a generic message replaces the
    // original exception.
    try {
      fTefClass->Inicializar();
      fTefClass->SetHabilitado(true);
    } catch (const std::exception& falha) {
      GravaLog(std::string("Erro ao conectar com servidor TEF: ") + falha.what());
      fTefClass->DesInicializar();
      throw Exception("Erro ao conectar com servidor TEF");
    }
    return;
  }

  // With gpNenhum, disabled managers are skipped and a failure does not stop the loop. Each
  // failing manager is de-initialised and its message collected. Unlike the single-kind path, no
  // manager is enabled here.
  std::string erros;
  for (const auto& manager : fTEFList) {
    if (!manager->Habilitado()) continue;
    try {
      manager->Inicializar();
    } catch (const std::exception& falha) {
      manager->DesInicializar();
      erros += std::string(falha.what()) + "\r\n";
    }
  }
  if (!erros.empty()) throw Exception(erros);
}

void TZuCliSiTef::DesInicializar(TZuCliSiTefTipo GP) {
  // When selecting GP leaves no manager current, nothing is de-initialised and no error is raised.
  if (GP != TZuCliSiTefTipo::gpNenhum) {
    SetGPAtual(GP);
    if (fTefClass != nullptr) fTefClass->DesInicializar();
    return;
  }
  for (const auto& manager : fTEFList) {
    if (manager->Habilitado()) manager->DesInicializar();
  }
}

// Selection is a side effect: Inicializado(gpCliSiTef) makes the CliSiTef manager current, even
// when it then returns false.
bool TZuCliSiTef::Inicializado(TZuCliSiTefTipo GP) {
  if (GP != TZuCliSiTefTipo::gpNenhum) SetGPAtual(GP);
  return fTefClass != nullptr && fTefClass->Inicializado();
}

void TZuCliSiTef::AtivarGP(TZuCliSiTefTipo GP) {
  // Unlike DesInicializar, this path goes through TefAtual, so it throws
  // EZuCliSiTefGPNaoInicializado when no manager is current.
  if (GP != TZuCliSiTefTipo::gpNenhum) {
    SetGPAtual(GP);
    TefAtual().AtivarGP();
    return;
  }
  // The gpNenhum path touches only enabled managers and never throws for a missing current one.
  for (const auto& manager : fTEFList) {
    if (manager->Habilitado()) manager->AtivarGP();
  }
}

// ---- Payment operations ----

void TZuCliSiTef::ATV(TZuCliSiTefTipo GP) {
  if (GP != TZuCliSiTefTipo::gpNenhum) SetGPAtual(GP);
  // NovaTransacao runs before forwarding, so a confirmed flag set by recovery never carries into
  // this operation.
  NovaTransacao();
  TefAtual().ATV();
}

bool TZuCliSiTef::ADM(TZuCliSiTefTipo GP) {
  if (GP != TZuCliSiTefTipo::gpNenhum) SetGPAtual(GP);
  NovaTransacao();
  return TefAtual().ADM();
}

bool TZuCliSiTef::CRT(Currency Valor, const std::string& IndiceFPG_ECF,
                      const std::string& DocumentoVinculado, int32_t Moeda,
                      const std::string& NumeroCartaoDigitado,
                      const std::string& DataVencimentoDigitado, const std::string& CVVDigitado,
                      const std::string& QtdParcela) {
  // CRT takes no GP and always uses the current manager. The manager's argument order differs: the
  // typed card fields and QtdParcela come before DocumentoVinculado and Moeda.
  NovaTransacao();
  return TefAtual().CRT(Valor, IndiceFPG_ECF, NumeroCartaoDigitado, DataVencimentoDigitado,
                        CVVDigitado, QtdParcela, DocumentoVinculado, Moeda);
}

bool TZuCliSiTef::CHQ(Currency Valor, const std::string& IndiceFPG_ECF,
                      const std::string& DocumentoVinculado, const std::string& CMC7,
                      char TipoPessoa, const std::string& DocumentoPessoa, TDateTime DataCheque,
                      const std::string& Banco, const std::string& Agencia,
                      const std::string& AgenciaDC, const std::string& Conta,
                      const std::string& ContaDC, const std::string& Cheque,
                      const std::string& ChequeDC, const std::string& Compensacao) {
  NovaTransacao();
  return TefAtual().CHQ(Valor, IndiceFPG_ECF, DocumentoVinculado, CMC7, TipoPessoa, DocumentoPessoa,
                        DataCheque, Banco, Agencia, AgenciaDC, Conta, ContaDC, Cheque, ChequeDC,
                        Compensacao);
}

bool TZuCliSiTef::CNC(const std::string& Rede, const std::string& NSU, TDateTime DataHoraTransacao,
                      Currency Valor) {
  NovaTransacao();
  return TefAtual().CNC(Rede, NSU, DataHoraTransacao, Valor);
}

void TZuCliSiTef::CNF(const std::string& Rede, const std::string& NSU,
                      const std::string& Finalizacao, const std::string& DocumentoVinculado) {
  // CNF and NCN finalise an existing transaction, so they skip NovaTransacao and leave any
  // confirmed flag set by recovery as it is.
  TefAtual().CNF(Rede, NSU, Finalizacao, DocumentoVinculado);
}

void TZuCliSiTef::NCN(const std::string& Rede, const std::string& NSU,
                      const std::string& Finalizacao, Currency Valor,
                      const std::string& DocumentoVinculado) {
  TefAtual().NCN(Rede, NSU, Finalizacao, Valor, DocumentoVinculado);
}

std::string TZuCliSiTef::LerTrilha3() {
  // The manager fills an 8-bit answer, which is converted to UTF-8 before it is returned to the
  // host.
  AnsiString resposta;
  TefAtual().LerTrilha3(resposta);
  return AnsiToUtf8(resposta);
}

std::string TZuCliSiTef::LerCartaoSeguro() {
  TefAtual().LerCartaoSeguro();
  return "";
}

// ---- Host interaction ----

int TZuCliSiTef::DoExibeMsg(TZuCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem) {
  // Logging needs a current manager; with none, the message is still shown but not logged.
  if (fTefClass != nullptr) {
    GravaLog(fTefClass->Name() + " DoExibeMsg: Oper: " + std::string(Name(Operacao)) +
             " Mensagem: " + Mensagem);
  }
  // Only these three operations bring the application forward before the callback; every other
  // operation is shown without it.
  if (Operacao == TZuCliSiTefOperacaoMensagem::opmOK ||
      Operacao == TZuCliSiTefOperacaoMensagem::opmYesNo ||
      Operacao == TZuCliSiTefOperacaoMensagem::opmDestaqueVia) {
    RestaurarFocoAplicacao();
  }
  // This check repeats Inicializar's, so this method does not depend on Inicializar having run.
  if (!OnExibeMsg) throw Exception(EventoNaoProgramado("OnExibeMsg"));
  // When the host leaves resultado unchanged, mrNone is the answer; the TModalResult is returned
  // as a plain int.
  TModalResult resultado = mrNone;
  OnExibeMsg(Operacao, Mensagem, resultado);
  return resultado;
}

void TZuCliSiTef::SetEstadoReq(TZuCliSiTefReqEstado Value) {
  if (Value == fEstadoReq) return;
  fEstadoReq = Value;
  if (OnMudaEstadoReq) OnMudaEstadoReq(Value);
}

void TZuCliSiTef::SetEstadoResp(TZuCliSiTefRespEstado Value) {
  if (Value == fEstadoResp) return;
  fEstadoResp = Value;
  if (OnMudaEstadoResp) OnMudaEstadoResp(Value);
}

void TZuCliSiTef::BloquearMouseTeclado(bool) {}

void TZuCliSiTef::LimparTeclado() {
  bool tratado = false;
  if (OnLimpaTeclado) OnLimpaTeclado(tratado);
  if (!tratado) FlushKeyboardQueue();
}

void TZuCliSiTef::RestaurarFocoAplicacao() {
  bool tratado = false;
  if (OnRestauraFocoAplicacao) OnRestauraFocoAplicacao(tratado);
  if (!tratado) BringApplicationToFront();
}

// ---- Fiscal-printer queries ----

char TZuCliSiTef::EstadoECF() {
  // An empty answer becomes a blank, which is not in the valid set and so throws below.
  const std::string retorno = InfoECFAsString(TZuCliSiTefInfoECF::ineEstadoECF);
  char estado = retorno.empty() ? ' ' : retorno.front();
  // Only ASCII lower-case letters are folded; "livre" yields 'L'. The folded letter is then
  // checked against the eight valid letters.
  if (estado >= 'a' && estado <= 'z') estado = static_cast<char>(estado - 'a' + 'A');
  if (std::string_view("CGLNOPRV").find(estado) == std::string_view::npos) {
    throw EZuCliSiTefECF(
        "Retorno de \"OnInfoEcf( ineEstadoECF, Retorno )\" deve ser:\r\n"
        "\"L\" = Livre\r\n"
        "\"V\" = Venda de Itens\r\n"
        "\"P\" - Pagamento (ou SubTotal efetuado)\r\n"
        "\"C\" ou \"R\" - CDC ou Cupom Vinculado\r\n"
        "\"G\" ou \"R\" - Relatório Gerencial\r\n"
        "\"N\" - Recebimento Não Fiscal\r\n"
        "\"O\" - Outro");
  }
  return estado;
}

std::string TZuCliSiTef::InfoECFAsString(TZuCliSiTefInfoECF Operacao) {
  // Logging goes through the current manager, so with none current the query and its answer go
  // unlogged.
  GravaLog("InfoECF: " + std::string(Name(Operacao)));
  // A missing OnInfoECF throws EZuCliSiTefECF here, not the general Exception that Inicializar
  // uses for the same condition.
  if (!OnInfoECF) throw EZuCliSiTefECF(EventoNaoProgramado("OnInfoECF"));
  std::string retorno;
  try {
    OnInfoECF(Operacao, retorno);
  } catch (const std::exception& falha) {
    if (fTefClass != nullptr) GravaLog(fTefClass->Name() + "   Erro: " + falha.what());
    throw EZuCliSiTefECF(falha.what());
  }
  GravaLog("    Ret: " + retorno);
  return retorno;
}

double TZuCliSiTef::InfoECFAsDouble(TZuCliSiTefInfoECF Operacao, int32_t DefaultValue) {
  // A non-numeric answer falls back to DefaultValue, which is then rounded like any other value.
  // Example: "12,3456" reads as 12.3456; times 100 gives 1234.56, rounded to 1235, then divided by
  // 100 gives 12.35.
  const double valor = LeNumero(InfoECFAsString(Operacao)).value_or(DefaultValue);
  const double arredondado = std::round(valor * 100) / 100;
  // An integer default is unchanged by the rounding, so passing kInfoECFValorInvalido as
  // DefaultValue makes a non-numeric answer compare equal and throw. A host answering that number
  // literally also throws.
  if (arredondado == kInfoECFValorInvalido) {
    throw EZuCliSiTefErro(std::string("Erro na conversão do Valor Retornado de: OnInfoECF( ") +
                          std::string(Name(Operacao)) + ")");
  }
  return arredondado;
}

// ---- Configuration ----

const std::string& TZuCliSiTef::About() const {
  // A function-local static is built once on the first call, so the returned reference stays
  // valid.
  static const std::string about(kAbout);
  return about;
}

void TZuCliSiTef::VerificaRespostasPendentes(const char* Propriedade) const {
  // Any pending response blocks the change. The setters call this only when the value really
  // differs, so re-setting the same value is allowed.
  if (fpRespostasPendentes.Count() > 0) {
    throw Exception(std::string("Existem Respostas Pendentes. Não é possível alterar \"") +
                    Propriedade + "\"");
  }
}

void TZuCliSiTef::SetMultiplosCartoes(bool Value) {
  if (Value == fMultiplosCartoes) return;
  VerificaRespostasPendentes("MultiplosCartoes");
  fMultiplosCartoes = Value;
}

void TZuCliSiTef::SetAutoEfetuarPagamento(bool Value) {
  if (Value == fAutoEfetuarPagamento) return;
  VerificaRespostasPendentes("AutoEfetuarPagamento");
  fAutoEfetuarPagamento = Value;
}

void TZuCliSiTef::SetAutoFinalizarCupom(bool Value) {
  if (Value == fAutoFinalizarCupom) return;
  VerificaRespostasPendentes("AutoFinalizarCupom");
  fAutoFinalizarCupom = Value;
}

void TZuCliSiTef::SetNumeroMaximoCartoes(int32_t Value) {
  // Clamps instead of throwing: -3 is stored as 0.
  fNumeroMaximoCartoes = Value < 0 ? 0 : Value;
}

void TZuCliSiTef::SetEsperaSleep(int32_t Value) {
  // Re-setting the current value returns before the range checks.
  if (Value == fEsperaSleep) return;
  if (Value < 10) throw Exception("Valor mínimo de EsperaSleep deve ser: 10");
  if (Value > 500) throw Exception("Valor máximo de EsperaSleep deve ser: 500");
  fEsperaSleep = Value;
}

const std::string& TZuCliSiTef::PathBackup() {
  // The default is computed on first read and stored, so later reads, and SetPathBackup's equality
  // test, see it.
  if (fPathBackup.empty()) fPathBackup = ExecutableDir() + "TEF";
  return fPathBackup;
}

void TZuCliSiTef::SetPathBackup(const std::string& Value) {
  if (Value == fPathBackup) return;
  // Only the current manager's state is checked; a non-current initialised manager does not block
  // the change.
  if (fTefClass != nullptr && fTefClass->Inicializado()) {
    throw Exception("PathBackup não pode ser modificado com o ZuCliSiTef Inicializado");
  }
  std::string pasta(Trim(Value));
  // Only one trailing delimiter is removed, so a path ending in two keeps one. An all-blank value
  // stores empty, and the next read falls back to the default folder.
  if (!pasta.empty() && IsPathDelimiter(pasta.back())) pasta.pop_back();
  fPathBackup = pasta;
}

void TZuCliSiTef::SetArqLOG(const std::string& Value) {
  for (const auto& manager : fTEFList) {
    // Only managers still following the component's path are moved; one given its own path keeps
    // it. fArqLOG is updated afterwards so that the comparison uses the old value.
    if (manager->ArqLOG() == fArqLOG) manager->SetArqLOG(Value);
  }
  fArqLOG = Value;
}

// ---- State ----

void TZuCliSiTef::SetGPAtual(TZuCliSiTefTipo Value) {
  if (Value == fGPAtual) return;
  // fTefClass changes only for gpCliSiTef. Selecting another kind records it while the previous
  // manager, if any, stays current.
  if (Value == TZuCliSiTefTipo::gpCliSiTef) fTefClass = fTefCliSiTef;
  fGPAtual = Value;
}

bool TZuCliSiTef::AguardandoResposta() const {
  return fTefClass != nullptr && fTefClass->AguardandoResposta();
}

TZuCliSiTefReq& TZuCliSiTef::Req() const { return TefAtual().Req(); }
TZuCliSiTefResp& TZuCliSiTef::Resp() const { return TefAtual().Resp(); }

void TZuCliSiTef::NovaTransacao() {
  // The start-up recovery marks the responses it takes up as confirmed so that finalising them
  // calls neither the printing nor the library. A new transaction is not one of them: its
  // receipt is printed and the library is told, or the library would undo it later.
  fTransacaoConfirmada = false;
}

TZuCliSiTefClass& TZuCliSiTef::TefAtual() const {
  // The message names the selected kind, not a manager; right after construction that kind is
  // gpTefDial.
  if (fTefClass == nullptr) {
    throw EZuCliSiTefGPNaoInicializado(std::string("Gerenciador Padrão: ") +
                                       std::string(Name(fGPAtual)) + " não foi inicializado");
  }
  return *fTefClass;
}

void TZuCliSiTef::GravaLog(const std::string& Texto) const {
  // Texto is converted from UTF-8 to 8-bit text for the manager's log; with no manager current the
  // line is dropped.
  if (fTefClass != nullptr) fTefClass->GravaLog(Utf8ToAnsi(Texto));
}

}  // namespace kestrom
