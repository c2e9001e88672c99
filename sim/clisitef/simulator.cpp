/*
 * Runs the simulated CliSiTef. It picks and loads the scenario, drives one dialogue at a time, and
 * books each approved transaction as pending until Finalize confirms or undoes it. Every public
 * method holds mutex_; Configure reads its files before taking the lock. With the built-in
 * scenario, Approve and Finalize write the NSU counter and payments through SaveState, and
 * Configure reads them back. unsaved_ keeps a state that could not be written from being replaced
 * by the file's older copy.
 */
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
constexpr char kStateVariable[] = "CLISITEF_SIM_STATE";
constexpr char kStateFileName[] = "CliSiTefSim.state";
constexpr char kTrack3Script[] = "track3";
// Fields an approved payment reports: its NSU and its host NSU.
constexpr int32_t kFieldNsu = 133;
constexpr int32_t kFieldHostNsu = 134;

// The whole file at `path`; nothing (errno tells why) when it cannot be opened.
std::optional<std::string> ReadText(const std::string& path) {
  FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char chunk[4096];
  // Reads in 4096-byte chunks until fread returns 0, so a read error just ends the text early.
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  std::fclose(file);
  return text;
}

Scenario ParseFile(const std::string& path) {
  const std::optional<std::string> text = ReadText(path);
  // errno is still the one set by the failed open in ReadText, giving for example "path: No such
  // file or directory".
  if (!text) throw ScenarioError(path + ": " + std::strerror(errno));
  try {
    return ParseScenario(*text);
  } catch (const ScenarioError& e) {
    // Thrown again with the path in front, so the message names the file.
    throw ScenarioError(path + ": " + e.what());
  }
}

std::string StatePath() {
  const std::string named = Environment(kStateVariable);
  // An empty variable counts as unset; with LibraryDir unknown the plain file name is used.
  return named.empty() ? LibraryDir() + kStateFileName : named;
}

// The state in the file at `path`; a fresh state when there is none or it is damaged (the
// reason goes to standard error and the next save replaces the file).
SimState LoadState(const std::string& path) {
  const std::optional<std::string> text = ReadText(path);
  // A missing file starts silently from a fresh state: NSU 1 and no payments.
  if (!text) return {};
  try {
    return ParseState(*text);
  } catch (const StateError& e) {
    std::fprintf(stderr, "CliSiTefSim: %s: %s; starting over\n", path.c_str(), e.what());
    return {};
  }
}

AnsiString SixDigits(int32_t number) {
  char text[8];
  // 42 prints as "000042"; eight bytes hold six digits and the terminator, since next_nsu stays
  // from 0 to 999999.
  std::snprintf(text, sizeof text, "%06d", number);
  return text;
}

}  // namespace

Scenario LoadScenario(bool& built_in) {
  built_in = false;
  const std::string named = Environment(kScenarioVariable);
  // A named file that cannot be read or parsed throws; there is no fallback to the built-in
  // scenario.
  if (!named.empty()) return ParseFile(named);
  const std::string beside = LibraryDir() + kScenarioFileName;
  // Only tests that the file opens; if it cannot be opened, the built-in scenario is used.
  if (FILE* file = OpenFile(beside, "rb")) {
    std::fclose(file);
    return ParseFile(beside);
  }
  built_in = true;
  return ParseScenario(DefaultScenarioJson());
}

Simulator& Simulator::Instance() {
  static Simulator instance;
  return instance;
}

int32_t Simulator::Configure() {
  std::optional<Scenario> loaded;
  bool built_in = false;
  std::string error;
  try {
    loaded = LoadScenario(built_in);
  } catch (const ScenarioError& e) {
    error = e.what();
  }
  // A state file exists only with the built-in scenario; a scenario file leaves state_path_ empty,
  // so SaveState writes nothing.
  const std::string state_path = loaded && built_in ? StatePath() : std::string();
  std::optional<SimState> stored;
  if (!state_path.empty()) stored = LoadState(state_path);
  std::lock_guard lock(mutex_);
  dialogue_.reset();
  // Moved in even when empty, so a failed configuration leaves the simulator unconfigured and
  // later calls answer -1.
  scenario_ = std::move(loaded);
  if (!scenario_) {
    std::fprintf(stderr, "CliSiTefSim: %s\n", error.c_str());
    return kConfigureScenarioError;
  }
  // A state the file could not take is newer than the file: it stays.
  if (stored && !(unsaved_ && state_path == state_path_)) state_ = std::move(*stored);
  state_path_ = state_path;
  return scenario_->configure_result;
}

int32_t Simulator::Start(int32_t function, const StartArgs& args) {
  std::lock_guard lock(mutex_);
  dialogue_.reset();
  if (!scenario_) return kStatusNotConfigured;
  const FunctionScript* script = scenario_->Find(function);
  if (script == nullptr) return kStatusInvalidFunction;
  // 10000 starts a dialogue. 0 approves at once with no fields. Any other status books nothing.
  if (script->start_status == kStatusContinue) {
    StartDialogue(*script, args, true);
  } else if (script->start_status == 0) {
    Approve(args, {}, false);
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
  // A finished dialogue is dropped, so the next Continue answers kStatusNoDialogue. Only a
  // transaction ending with status 0 is approved; a track-3 read never is.
  if (dialogue_->Finished()) {
    if (out.status == 0 && dialogue_is_transaction_) {
      Approve(dialogue_args_, dialogue_->Fields(), dialogue_->ReportedReprint());
    }
    dialogue_.reset();
  }
  return out;
}

int32_t Simulator::FinalizeDelayMs() {
  std::lock_guard lock(mutex_);
  return scenario_ ? scenario_->finalize_delay_ms : 0;
}

void Simulator::Finalize(int32_t confirm, const AnsiString& document) {
  std::lock_guard lock(mutex_);
  bool changed = false;
  // Every pending entry for `document` is removed whether the call confirms or undoes it.
  std::erase_if(pending_, [&](const Pending& p) {
    if (p.document != document) return false;
    if (confirm != 0) return true;
    // Undoing erases the payment the dialogue added and clears the cancel mark of the one it
    // cancelled, matching on the NSU only.
    for (auto it = state_.payments.begin(); it != state_.payments.end();) {
      if (!p.paid_nsu.empty() && it->nsu == p.paid_nsu) {
        it = state_.payments.erase(it);
        changed = true;
        continue;
      }
      if (!p.cancelled_nsu.empty() && it->nsu == p.cancelled_nsu && it->cancelled) {
        it->cancelled = false;
        changed = true;
      }
      ++it;
    }
    return true;
  });
  if (changed) SaveState();
}

int32_t Simulator::PendingCount(const AnsiString& date, const char* document) {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(
      std::count_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        // An empty date matches every entry.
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
    // With no "track3" script, an empty script runs.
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
  // The dialogue gets the NSU it would take, the fields of the last approved transaction and
  // access to state_.
  DialogueContext context{args.value,   args.document, args.date,
                          args.time,    args.op,       SixDigits(state_.next_nsu),
                          last_fields_, &state_};
  dialogue_.emplace(script, std::move(context));
  dialogue_is_transaction_ = transaction;
  dialogue_args_ = args;
}

void Simulator::Approve(const StartArgs& args, const std::map<int32_t, AnsiString>& fields,
                        bool reprint) {
  // Every approval takes an NSU, including cancellations and reprints; 999999 wraps to 0.
  state_.next_nsu = (state_.next_nsu + 1) % 1000000;
  Pending pending{args.document, args.date, {}, {}};
  if (NamesAnOriginal(fields)) {
    if (Payment* original = state_.FindOriginal(fields); original != nullptr) {
      original->cancelled = true;
      pending.cancelled_nsu = original->nsu;
    }
  } else if (!reprint && fields.count(kFieldNsu) > 0) {
    pending.paid_nsu = FieldText(fields, kFieldNsu);
    state_.Add({pending.paid_nsu, FieldText(fields, kFieldHostNsu), args.date, args.value});
  }
  pending_.push_back(std::move(pending));
  SaveState();
  if (reprint) return;
  // Merges rather than replaces, so fields not reported this time keep their earlier text.
  for (const auto& [field, text] : fields) last_fields_[field] = text;
}

void Simulator::SaveState() {
  if (state_path_.empty()) return;
  std::string error;
  // A successful write clears unsaved_ again.
  unsaved_ = !ReplaceFileContent(state_path_, StateJson(state_), error);
  if (unsaved_) std::fprintf(stderr, "CliSiTefSim: cannot save the state: %s\n", error.c_str());
}

}  // namespace kestrom::sim
