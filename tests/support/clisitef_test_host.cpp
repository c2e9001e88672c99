/*
 * Drives the component against the simulator library within a test. The constructor points the
 * component at the library folder and at a temporary folder of this host's own, which holds the
 * scenario file and the journal file named by the two environment variables, and then wires the
 * component's events to lambdas. Each wired event appends a HostCall to `calls`, passes a copy to
 * `on_call` when one is set, and answers from the queues and maps of `script`, leaving the
 * component's own value in place when nothing is scripted. Journal parses the journal's JSON lines
 * back into entries; the destructor clears both variables and deletes the folder.
 */
#include "support/clisitef_test_host.h"

#include <rapidjson/document.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "clisitef/zu_clisitef_linha.h"
#include "clisitef/zu_clisitef_resp.h"
#include "clisitef/zu_clisitef_respostas_pendentes.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "support/test_env.h"
#include "support/test_system.h"

namespace kestrom::test {
namespace {

// The constructor sets both variables and the destructor clears both.
constexpr char kScenarioVariable[] = "CLISITEF_SIM_SCENARIO";
constexpr char kJournalVariable[] = "CLISITEF_SIM_JOURNAL";

// The whole file; empty when it is missing (a journal or log not yet written).
std::string FileText(const std::string& path) {
  std::string text;
  ReadWholeFile(path, text);
  return text;
}

std::vector<AnsiString> ContentOf(const TZuCliSiTefResp& resp) {
  return resp.Conteudo().Conteudo();
}

// One content vector for each pending response, in list order.
std::vector<std::vector<AnsiString>> ContentsOf(const TZuCliSiTefRespostasPendentes& lista) {
  std::vector<std::vector<AnsiString>> contents;
  for (int i = 0; i < lista.Count(); ++i) contents.push_back(ContentOf(lista[i]));
  return contents;
}

// Takes the first answer of `queue` into `out`; false (and `out` unchanged) when it is empty.
template <typename T>
bool Pop(std::deque<T>& queue, T& out) {
  if (queue.empty()) return false;
  out = std::move(queue.front());
  queue.pop_front();
  return true;
}

}  // namespace

// A missing key reads as an empty string, the same as a key stored empty.
std::string JournalEntry::operator[](const std::string& key) const {
  const auto found = args.find(key);
  return found == args.end() ? std::string() : found->second;
}

int64_t JournalEntry::Int(const std::string& key) const {
  const std::string text = (*this)[key];
  // A missing or empty value gives 0; text that is not a number makes std::stoll throw.
  return text.empty() ? 0 : std::stoll(text);
}

// Returns what follows the key of `identificacao` and `sequencia` plus the line separator on the
// first line that starts with them, or "" when no line does.
AnsiString ValorDoConteudo(const std::vector<AnsiString>& lines, int identificacao, int sequencia) {
  const AnsiString prefixo = FormataChave(identificacao, sequencia) + kSeparadorLinha;
  for (const AnsiString& line : lines) {
    if (line.compare(0, prefixo.size(), prefixo) == 0) return line.substr(prefixo.size());
  }
  return "";
}

CliSiTefTestHost::CliSiTefTestHost(const std::string& dll_dir)
    : dir_(MakeTempDir("clisitef_host")),
      scenario_path_(dir_ + "scenario.json"),
      journal_path_(dir_ + "journal.jsonl") {
  // The scenario variable points at this host's own file from the start, before the component is
  // set up.
  Scenario("{}");
  SetEnv(kJournalVariable, journal_path_);

  zu_.Identificacao().SetNomeAplicacao("QTR XE2");
  zu_.Identificacao().SetVersaoAplicacao("1.0.12");
  zu_.Identificacao().SetSoftwareHouse("Brovena");
  zu_.Identificacao().SetRazaoSocial("Brovena transportes");
  zu_.SetEsperaSTS(7);
  zu_.SetPathBackup(BackupDir());
  zu_.SetArqLOG(LogPath());
  TZuCliSiTefCliSiTef& tef = zu_.TEFCliSiTef();
  // The component loads the library from `dll_dir`.
  tef.SetPathDLL(dll_dir);
  tef.SetModoServico(true);
  tef.SetEnderecoIP("127.0.0.1");
  tef.SetCodigoLoja("00000000");
  tef.SetNumeroTerminal("SE000001");
  tef.SetOperador("Caixa 1");
  Wire();
}

CliSiTefTestHost::~CliSiTefTestHost() {
  UnsetEnv(kScenarioVariable);
  UnsetEnv(kJournalVariable);
  // remove_all with an error_code does not throw, so a folder that cannot be removed never makes
  // the destructor throw.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void CliSiTefTestHost::Scenario(const std::string& json) {
  // Truncating replaces the whole file; the variable is set again in case UseBuiltInScenario
  // cleared it.
  std::ofstream(scenario_path_, std::ios::binary | std::ios::trunc) << json;
  SetEnv(kScenarioVariable, scenario_path_);
}

// Only the variable is cleared; the scenario file stays on disk for a later Scenario call.
void CliSiTefTestHost::UseBuiltInScenario() { UnsetEnv(kScenarioVariable); }

void CliSiTefTestHost::Inicializar() { zu_.Inicializar(TZuCliSiTefTipo::gpCliSiTef); }

// Deinitialising first makes the following Inicializar run the component's start-up again.
void CliSiTefTestHost::Reconfigurar() {
  zu_.DesInicializar(TZuCliSiTefTipo::gpCliSiTef);
  Inicializar();
}

std::vector<JournalEntry> CliSiTefTestHost::Journal(const std::string& fn) const {
  std::vector<JournalEntry> entries;
  // A journal not yet written reads as empty and yields no entries.
  std::istringstream lines(FileText(journal_path_));
  for (std::string line; std::getline(lines, line);) {
    rapidjson::Document parsed;
    parsed.Parse(line.c_str());
    // Every line must be a JSON object; one that is not throws, naming the line.
    if (parsed.HasParseError() || !parsed.IsObject()) {
      throw std::runtime_error("journal line is not a JSON object: " + line);
    }
    JournalEntry entry;
    for (const auto& member : std::as_const(parsed).GetObject()) {
      const std::string key = member.name.GetString();
      const rapidjson::Value& value = member.value;
      // The "fn" member names the entry and is not kept in args; GetString expects it to be a
      // string.
      if (key == "fn") {
        entry.fn = value.GetString();
      } else if (value.IsString()) {
        entry.args[key] = value.GetString();
      } else if (value.IsInt64()) {
        // Integers are kept as decimal text, which Int parses back; booleans, floats, null, arrays
        // and objects are kept as "", which Int reads as 0.
        entry.args[key] = std::to_string(value.GetInt64());
      } else {
        entry.args[key] = "";
      }
    }
    // An empty `fn` keeps every entry.
    if (fn.empty() || entry.fn == fn) entries.push_back(std::move(entry));
  }
  return entries;
}

void CliSiTefTestHost::ClearJournal() {
  // Opening with trunc empties the file, or creates it when it is missing.
  std::ofstream(journal_path_, std::ios::binary | std::ios::trunc);
}

std::vector<HostCall> CliSiTefTestHost::Calls(const std::string& callback) const {
  std::vector<HostCall> found;
  for (const HostCall& call : calls) {
    if (call.callback == callback) found.push_back(call);
  }
  return found;
}

std::string CliSiTefTestHost::Log() const { return FileText(LogPath()); }

// Each event records its call here first, so the entry exists before on_call sees it and before
// the script answers.
HostCall& CliSiTefTestHost::Begin(const char* callback) {
  calls.emplace_back();
  calls.back().callback = callback;
  return calls.back();
}

void CliSiTefTestHost::Notify() {
  // on_call gets a copy of the last call, which the event has filled in before calling Notify, so
  // a handler cannot alter the record.
  if (on_call) on_call(HostCall(calls.back()));
}

// The callback's scripted queue is used first, then its default return, then the component's own
// `entry` value. E.g. returns["OnComandaECF"] = {1} and no default: the first call returns 1, and
// later calls return what the component passed in.
int32_t CliSiTefTestHost::Return(const std::string& callback, int32_t entry) {
  auto queue = script.returns.find(callback);
  if (queue != script.returns.end() && !queue->second.empty()) {
    const int32_t value = queue->second.front();
    queue->second.pop_front();
    return value;
  }
  const auto fallback = script.default_returns.find(callback);
  return fallback == script.default_returns.end() ? entry : fallback->second;
}

void CliSiTefTestHost::Wire() {
  zu_.OnAguardaResp = [this](const std::string& arquivo, int32_t segundos, bool& interromper) {
    HostCall& call = Begin("OnAguardaResp");
    call.text = arquivo;
    call.field = segundos;
    Notify();
    // With no scripted wait left, `interromper` keeps the component's value.
    Pop(script.waits, interromper);
  };
  zu_.OnExibeMsg = [this](TZuCliSiTefOperacaoMensagem operacao, const std::string& mensagem,
                          TModalResult& resultado) {
    HostCall& call = Begin("OnExibeMsg");
    call.operation = std::string(Name(operacao));
    call.text = mensagem;
    Notify();
    // Only yes/no messages consume a scripted answer; every other message leaves `resultado` as it
    // was.
    if (operacao == TZuCliSiTefOperacaoMensagem::opmYesNo ||
        operacao == TZuCliSiTefOperacaoMensagem::opmYesNoCustom) {
      Pop(script.yes_no, resultado);
    }
  };
  zu_.OnBloqueiaMouseTeclado = [this](bool bloqueia, bool&) {
    HostCall& call = Begin("OnBloqueiaMouseTeclado");
    call.flag = bloqueia;
    Notify();
  };
  zu_.OnRestauraFocoAplicacao = [this](bool&) {
    Begin("OnRestauraFocoAplicacao");
    Notify();
  };
  zu_.OnLimpaTeclado = [this](bool&) {
    Begin("OnLimpaTeclado");
    Notify();
  };
  zu_.OnComandaECF = [this](TZuCliSiTefOperacaoECF operacao, TZuCliSiTefResp& resp,
                            int32_t& retorno) {
    HostCall& call = Begin("OnComandaECF");
    call.operation = std::string(Name(operacao));
    // The single response is wrapped as a list of one, in the same shape as the confirm and cancel
    // lists.
    call.responses = {ContentOf(resp)};
    Notify();
    retorno = Return("OnComandaECF", retorno);
  };
  zu_.OnComandaImpressao = [this](int32_t& retorno, TZuCliSiTefResp& resp, bool cancelado) {
    HostCall& call = Begin("OnComandaImpressao");
    call.flag = cancelado;
    call.responses = {ContentOf(resp)};
    Notify();
    retorno = Return("OnComandaImpressao", retorno);
  };
  zu_.OnComandaECFSubtotaliza = [this](Currency desc_acre, int32_t& retorno) {
    HostCall& call = Begin("OnComandaECFSubtotaliza");
    call.value = desc_acre;
    Notify();
    retorno = Return("OnComandaECFSubtotaliza", retorno);
  };
  zu_.OnComandaECFPagamento = [this](const std::string& indice, Currency valor, int32_t& retorno) {
    HostCall& call = Begin("OnComandaECFPagamento");
    call.text = indice;
    call.value = valor;
    Notify();
    retorno = Return("OnComandaECFPagamento", retorno);
  };
  zu_.OnComandaECFAbreVinculado = [this](const std::string& coo, const std::string& indice,
                                         Currency valor, int32_t& retorno) {
    HostCall& call = Begin("OnComandaECFAbreVinculado");
    call.text = coo;
    call.entry = indice;
    call.value = valor;
    Notify();
    retorno = Return("OnComandaECFAbreVinculado", retorno);
  };
  zu_.OnComandaECFImprimeVia = [this](TZuCliSiTefTipoRelatorio tipo, int32_t via,
                                      const std::vector<std::string>& imagem, int32_t& retorno) {
    HostCall& call = Begin("OnComandaECFImprimeVia");
    call.operation = std::string(Name(tipo));
    call.lines = imagem;
    call.field = via;
    Notify();
    retorno = Return("OnComandaECFImprimeVia", retorno);
  };
  zu_.OnInfoECF = [this](TZuCliSiTefInfoECF operacao, std::string& retorno) {
    HostCall& call = Begin("OnInfoECF");
    call.operation = std::string(Name(operacao));
    Notify();
    // Without a scripted answer, the ECF state question gets `script.estado_ecf` and any other
    // question gets "0".
    if (!Pop(script.info_ecf, retorno)) {
      retorno = operacao == TZuCliSiTefInfoECF::ineEstadoECF ? script.estado_ecf : "0";
    }
  };
  zu_.OnAntesFinalizarRequisicao = [this](TZuCliSiTefReq&) {
    Begin("OnAntesFinalizarRequisicao");
    Notify();
  };
  zu_.OnDepoisConfirmarTransacoes = [this](TZuCliSiTefRespostasPendentes& lista) {
    HostCall& call = Begin("OnDepoisConfirmarTransacoes");
    call.responses = ContentsOf(lista);
    Notify();
  };
  zu_.OnAntesCancelarTransacao = [this](TZuCliSiTefResp& resp) {
    HostCall& call = Begin("OnAntesCancelarTransacao");
    call.responses = {ContentOf(resp)};
    Notify();
  };
  zu_.OnDepoisCancelarTransacoes = [this](TZuCliSiTefRespostasPendentes& lista) {
    HostCall& call = Begin("OnDepoisCancelarTransacoes");
    call.responses = ContentsOf(lista);
    Notify();
  };
  zu_.OnMudaEstadoReq = [this](TZuCliSiTefReqEstado estado) {
    HostCall& call = Begin("OnMudaEstadoReq");
    call.operation = std::string(Name(estado));
    Notify();
  };
  zu_.OnMudaEstadoResp = [this](TZuCliSiTefRespEstado estado) {
    HostCall& call = Begin("OnMudaEstadoResp");
    call.operation = std::string(Name(estado));
    Notify();
  };
  zu_.OnExibeMenu = [this](const std::string& titulo, const std::vector<std::string>& opcoes,
                           int32_t& item, bool& voltar) {
    HostCall& call = Begin("OnExibeMenu");
    call.text = titulo;
    call.lines = opcoes;
    Notify();
    MenuAnswer answer;
    // With no scripted menu left, `item` and `voltar` keep the component's values.
    if (Pop(script.menus, answer)) {
      item = answer.item;
      voltar = answer.voltar;
    }
  };
  // Shared by OnObtemCampo and OnObtemCheque, so both draw on the one `script.fields` queue in
  // call order; the scripted UTF-8 answer is converted to the component's ANSI text.
  const auto answer_field = [this](AnsiString& resposta, bool& digitado, bool& voltar) {
    FieldAnswer answer;
    if (!Pop(script.fields, answer)) return;
    resposta = Utf8ToAnsi(answer.resposta);
    digitado = answer.digitado;
    voltar = answer.voltar;
  };
  zu_.OnObtemCampo = [this, answer_field](const std::string& titulo, int32_t minimo, int32_t maximo,
                                          int32_t campo, TZuCliSiTefCliSiTefOperacaoCampo operacao,
                                          AnsiString& resposta, bool& digitado, bool& voltar) {
    HostCall& call = Begin("OnObtemCampo");
    call.operation = std::string(Name(operacao));
    call.text = titulo;
    call.field = campo;
    call.min = minimo;
    call.max = maximo;
    // Records the value the component already had in `resposta`, converted to UTF-8, before the
    // script can overwrite it.
    call.entry = AnsiToUtf8(resposta);
    Notify();
    answer_field(resposta, digitado, voltar);
  };
  zu_.OnObtemCheque = [this, answer_field](const std::string& titulo, int32_t campo,
                                           TZuCliSiTefCliSiTefOperacaoCampo operacao,
                                           AnsiString& resposta, bool& digitado, bool& voltar) {
    HostCall& call = Begin("OnObtemCheque");
    call.operation = std::string(Name(operacao));
    call.text = titulo;
    call.field = campo;
    call.entry = AnsiToUtf8(resposta);
    Notify();
    answer_field(resposta, digitado, voltar);
  };
  zu_.OnObterSenha = [this](const std::string& titulo, bool& voltar) {
    HostCall& call = Begin("OnObterSenha");
    call.text = titulo;
    Notify();
    // A scripted value sets `voltar` only; no password text is supplied here.
    Pop(script.passwords, voltar);
  };
  // Records the QR code text for the test to inspect; nothing is answered back.
  zu_.OnExibeQRCode = [this](const std::string& qrcode) {
    HostCall& call = Begin("OnExibeQRCode");
    call.text = qrcode;
    Notify();
  };
}

}  // namespace kestrom::test
