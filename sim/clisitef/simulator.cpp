#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "default_scenario.h"
#include "sim_platform.h"

namespace kestrom::sim {
namespace {

constexpr char kScenarioVariable[] = "CLISITEF_SIM_SCENARIO";
constexpr char kScenarioFileName[] = "CliSiTefSim.json";
constexpr char kTrack3Script[] = "track3";

Scenario ParseFile(const std::string& path) {
  FILE* file = OpenFile(path, "rb");
  if (file == nullptr) throw ScenarioError(path + ": " + std::strerror(errno));
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  std::fclose(file);
  try {
    return ParseScenario(text);
  } catch (const ScenarioError& e) {
    throw ScenarioError(path + ": " + e.what());
  }
}

AnsiString SixDigits(int32_t number) {
  char text[8];
  std::snprintf(text, sizeof text, "%06d", number);
  return text;
}

}  // namespace

Scenario LoadScenario() {
  const std::string named = Environment(kScenarioVariable);
  if (!named.empty()) return ParseFile(named);
  const std::string beside = LibraryDir() + kScenarioFileName;
  if (FILE* file = OpenFile(beside, "rb")) {
    std::fclose(file);
    return ParseFile(beside);
  }
  return ParseScenario(DefaultScenarioJson());
}

Simulator& Simulator::Instance() {
  static Simulator instance;
  return instance;
}

int32_t Simulator::Configure() {
  std::optional<Scenario> loaded;
  std::string error;
  try {
    loaded = LoadScenario();
  } catch (const ScenarioError& e) {
    error = e.what();
  }
  std::lock_guard lock(mutex_);
  dialogue_.reset();
  scenario_ = std::move(loaded);
  if (!scenario_) {
    std::fprintf(stderr, "CliSiTefSim: %s\n", error.c_str());
    return kConfigureScenarioError;
  }
  return scenario_->configure_result;
}

int32_t Simulator::Start(int32_t function, const StartArgs& args) {
  std::lock_guard lock(mutex_);
  dialogue_.reset();
  if (!scenario_) return kStatusNotConfigured;
  const FunctionScript* script = scenario_->Find(function);
  if (script == nullptr) return kStatusInvalidFunction;
  if (script->start_status == kStatusContinue) {
    StartDialogue(*script, args, true);
  } else if (script->start_status == 0) {
    Approve(args.document, args.date, {}, false);
  }
  return script->start_status;
}

StepOutput Simulator::Continue(int32_t continua, const AnsiString& answer) {
  std::lock_guard lock(mutex_);
  StepOutput out;
  if (!scenario_ || !dialogue_) {
    out.status = scenario_ ? kStatusNoDialogue : kStatusNotConfigured;
    return out;
  }
  out = dialogue_->Continue(continua, answer);
  if (dialogue_->Finished()) {
    if (out.status == 0 && dialogue_is_transaction_) {
      Approve(dialogue_args_.document, dialogue_args_.date, dialogue_->Fields(),
              dialogue_->ReportedReprint());
    }
    dialogue_.reset();
  }
  return out;
}

int32_t Simulator::FinalizeDelayMs() {
  std::lock_guard lock(mutex_);
  return scenario_ ? scenario_->finalize_delay_ms : 0;
}

void Simulator::Finalize(const AnsiString& document) {
  std::lock_guard lock(mutex_);
  std::erase_if(pending_, [&](const Pending& p) { return p.document == document; });
}

int32_t Simulator::PendingCount(const AnsiString& date, const char* document) {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(
      std::count_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return (date.empty() || p.date == date) &&
               (document == nullptr || *document == '\0' || p.document == document);
      }));
}

int32_t Simulator::PinPad() {
  std::lock_guard lock(mutex_);
  return scenario_ ? scenario_->pinpad : kStatusNotConfigured;
}

int32_t Simulator::ReadTrack3() {
  std::lock_guard lock(mutex_);
  dialogue_.reset();
  if (!scenario_) return kStatusNotConfigured;
  if (scenario_->track3_status == kStatusContinue) {
    const auto it = scenario_->functions.find(kTrack3Script);
    StartDialogue(it == scenario_->functions.end() ? FunctionScript() : it->second, {}, false);
  }
  return scenario_->track3_status;
}

CardRead Simulator::ReadCard() {
  std::lock_guard lock(mutex_);
  if (!scenario_) return CardRead{kStatusNotConfigured, {}, {}};
  return scenario_->card_read;
}

void Simulator::StartDialogue(const FunctionScript& script, const StartArgs& args,
                              bool transaction) {
  DialogueContext context{args.value, args.document,   args.date,   args.time,
                          args.op,    SixDigits(nsu_), last_fields_};
  dialogue_.emplace(script, std::move(context));
  dialogue_is_transaction_ = transaction;
  dialogue_args_ = args;
}

void Simulator::Approve(const AnsiString& document, const AnsiString& date,
                        const std::map<int32_t, AnsiString>& fields, bool reprint) {
  nsu_ = (nsu_ + 1) % 1000000;
  pending_.push_back({document, date});
  if (reprint) return;
  for (const auto& [field, text] : fields) last_fields_[field] = text;
}

}  // namespace kestrom::sim
