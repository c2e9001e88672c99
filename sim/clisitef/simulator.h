// The state of the simulated CliSiTef behind its entry points: the scenario, the running
// dialogue, the NSU counter and the approved dialogues not yet finalised.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dialogue.h"
#include "platform/types.h"
#include "scenario.h"

namespace kestrom::sim {

// Status codes of the simulator's own making.
inline constexpr int32_t kStatusNotConfigured = -1;
inline constexpr int32_t kStatusInvalidFunction = -3;
inline constexpr int32_t kStatusNoDialogue = -12;
// ConfiguraIntSiTefInterativoEx's result when the scenario cannot be read.
inline constexpr int32_t kConfigureScenarioError = 8;

// The arguments of IniciaFuncaoSiTefInterativo (code page 1252).
struct StartArgs {
  AnsiString value;
  AnsiString document;
  AnsiString date;
  AnsiString time;
  AnsiString op;
};

// The scenario in force: the file named by CLISITEF_SIM_SCENARIO, else CliSiTefSim.json
// beside the library, else the built-in default. Throws ScenarioError naming the file.
Scenario LoadScenario();

// One instance per process. Callable from any thread; one lock guards all state, and no call
// sleeps or writes the journal while holding it. Until a configuration call has loaded a
// scenario, every call that needs one answers -1.
class Simulator {
 public:
  static Simulator& Instance();

  // Loads the scenario again and forgets any running dialogue. Returns its configure_result,
  // or 8 (with the reason on standard error) when the scenario cannot be read.
  int32_t Configure();
  // Starts the dialogue of `function`; returns its start_status (10000: the dialogue follows).
  int32_t Start(int32_t function, const StartArgs& args);
  // One step of the running dialogue for the host's continue code and answer.
  StepOutput Continue(int32_t continua, const AnsiString& answer);
  // The scenario's finalize_delay_ms (0 before a configuration).
  int32_t FinalizeDelayMs();
  // Confirming and undoing both finalise the approved dialogues started with `document`.
  void Finalize(const AnsiString& document);
  // Approved dialogues not finalised since, only those started on `date` and with `document`
  // when these are given (not empty; a null document is not given).
  int32_t PendingCount(const AnsiString& date, const char* document);
  int32_t PinPad();
  // track3_status; 10000 starts the "track3" dialogue (none: the first call ends it with 0).
  int32_t ReadTrack3();
  CardRead ReadCard();

 private:
  struct Pending {
    AnsiString document;
    AnsiString date;
  };

  Simulator() = default;
  void StartDialogue(const FunctionScript& script, const StartArgs& args, bool transaction);
  void Approve(const AnsiString& document, const AnsiString& date,
               const std::map<int32_t, AnsiString>& fields, bool reprint);

  std::mutex mutex_;
  // Guarded by mutex_:
  std::optional<Scenario> scenario_;
  std::optional<Dialogue> dialogue_;
  bool dialogue_is_transaction_ = false;  // an approval counts (not a track-3 read)
  StartArgs dialogue_args_;
  int32_t nsu_ = 1;  // the NSU of the next dialogue
  std::vector<Pending> pending_;
  std::map<int32_t, AnsiString> last_fields_;  // of the last approved transaction
};

}  // namespace kestrom::sim
