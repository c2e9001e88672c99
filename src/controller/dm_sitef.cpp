#include "controller/dm_sitef.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "clisitef/tef_log.h"
#include "clisitef/zu_clisitef_clisitef.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace kestrom {
namespace {

// `program_file`, or the running executable's file name in `base_dir`.
std::string ProgramFile(const std::string& base_dir, std::string program_file) {
  if (!program_file.empty()) return program_file;
  const std::string path = ExecutablePath();
  return base_dir + path.substr(ExtractFilePath(path).size());
}

// The whole number `key` of section sitef when it is 1 or more, else `default_value` (a value
// written there that is not usable is logged).
int PositiveSetting(const IniFile& ini, const ServiceLogFunction& log, const char* key,
                    int default_value) {
  const std::string text = ini.ReadString("sitef", key, "");
  const std::optional<int64_t> value = ParseInteger(text);
  if (text.empty()) return default_value;
  if (!value || *value < 1 || *value > INT32_MAX) {
    log(std::string(key) + " inválido (" + text + "); usado " + std::to_string(default_value));
    return default_value;
  }
  return static_cast<int>(*value);
}

}  // namespace

TDmSitef::TDmSitef(std::string base_dir, IniFile& config, ServiceLogFunction log,
                   std::string program_file, const SteadyClock& clock)
    : FBaseDir(std::move(base_dir)),
      iniConfig(config),
      GravaLog(std::move(log)),
      FComponentLogPath(PrepareComponentLogPath(FBaseDir, Now())),
      FProgramFile(ProgramFile(FBaseDir, std::move(program_file))),
      FDllDir(FBaseDir + "dll" + kPathDelimiter),
      FSteadyClock(clock),
      FJournal(FBaseDir + "TEF/journal.db", JournalLog()),
      FOutbox(
          FJournal, [this](std::string& url) { return CallbackContext(url); },
          PositiveSetting(iniConfig, GravaLog, "callback_retry_seconds", 30),
          [this](const std::string& line) { GravaLog(line); }) {
  ConfigureComponent();
  FJournal.Prune(
      PositiveSetting(iniConfig, GravaLog, "journal_keep_days", PaymentJournal::kDefaultKeepDays));
}

TDmSitef::~TDmSitef() { FComponentThread.Stop(); }

void TDmSitef::ConfigureComponent() {
  ZuCliSiTef.SetTelevenda(false);
  TZuCliSiTefIdentificacao& identificacao = ZuCliSiTef.Identificacao();
  identificacao.SetNomeAplicacao("QTR XE2");
  identificacao.SetVersaoAplicacao("1.0.12");
  identificacao.SetSoftwareHouse("Brovena");
  identificacao.SetRazaoSocial("Brovena transportes");
  ZuCliSiTef.SetEsperaSTS(7);
  ZuCliSiTef.SetArqLOG(FComponentLogPath);
  // The component's own default is the running executable's folder + "TEF"; the program folder
  // given to the controller is that folder in the service, and a private one in a test host.
  ZuCliSiTef.SetPathBackup(FBaseDir + "TEF");
  // Session start sets the same folder again; set here, the version check finds the library
  // before the first session.
  ZuCliSiTef.TEFCliSiTef().SetPathDLL(FDllDir);
  WireComponentEvents();
}

TDmSitef::ScopeBinding::ScopeBinding(TDmSitef& dm, ComponentScope& scope)
    : dm_(dm), previous_(dm.FScope) {
  dm_.FScope = &scope;
}

TDmSitef::ScopeBinding::~ScopeBinding() { dm_.FScope = previous_; }

void TDmSitef::PostTask(const std::shared_ptr<ClientChannel>& channel, std::function<void()> task) {
  const uint64_t ticket = channel->TakeInbox();
  FComponentThread.Post([this, channel, ticket, task = std::move(task)] {
    try {
      task();
    } catch (const std::exception&) {
      channel->Close();
    }
    RouteLeftovers(channel, ticket);
  });
}

void TDmSitef::RouteLeftovers(const std::shared_ptr<ClientChannel>& channel, uint64_t ticket) {
  while (std::optional<std::string> text = channel->TakeLeftoverOrRelease(ticket)) {
    try {
      Route(channel, std::move(*text));
    } catch (const std::exception&) {
      // As on the connection thread: a failure that escapes the router ends the connection.
      channel->Close();
    }
  }
}

void TDmSitef::OnDisconnect(const std::shared_ptr<ClientChannel>& channel) {
  FComponentThread.Post([this, channel] {
    TSession none;
    ComponentScope scope{.channel = *channel, .session = none, .run = nullptr};
    ScopeBinding binding(*this, scope);
    ZuCliSiTef.CancelarTransacoesPendentes();
  });
}

}  // namespace kestrom
