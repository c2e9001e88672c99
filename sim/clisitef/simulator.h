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
#include "sim_state.h"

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
// beside the library, else the built-in default (`built_in` tells which). Throws ScenarioError
// naming the file.
Scenario LoadScenario(bool& built_in);

// One instance per process. Callable from any thread; one lock guards all state, and no call
// sleeps or writes the journal while holding it (the small state file is written under it, so
// that writes keep their order). Until a configuration call has loaded a scenario, every call
// that needs one answers -1.
//
// With the built-in scenario the NSU counter and the approved payments live in a state file:
// the one named by CLISITEF_SIM_STATE, else CliSiTefSim.state beside the library. Each
// configuration reads it (missing or damaged: the state starts over, NSU 000001) unless the
// last write to it failed, each approval, cancellation and undo writes it. With a scenario file
// they belong to the process.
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
  // Confirming (1) and undoing (0) both finalise the approved dialogues started with
  // `document`; undoing also forgets the payments they made and restores the payments they
  // cancelled.
  void Finalize(int32_t confirm, const AnsiString& document);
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
    AnsiString paid_nsu;       // the NSU of the payment the dialogue made, if any
    AnsiString cancelled_nsu;  // the NSU of the payment the dialogue cancelled, if any
  };

  Simulator() = default;
  void StartDialogue(const FunctionScript& script, const StartArgs& args, bool transaction);
  // Counts an approved dialogue: takes its NSU, makes it pending, and remembers the payment it
  // made (it reported field 133 and is no reprint) or marks the one it cancelled.
  void Approve(const StartArgs& args, const std::map<int32_t, AnsiString>& fields, bool reprint);
  // Writes state_ to the state file when the built-in scenario is in force.
  void SaveState();

  std::mutex mutex_;
  // Guarded by mutex_:
  std::optional<Scenario> scenario_;
  std::optional<Dialogue> dialogue_;
  bool dialogue_is_transaction_ = false;  // an approval counts (not a track-3 read)
  StartArgs dialogue_args_;
  SimState state_;          // the NSU counter and the payments
  std::string state_path_;  // the state file; empty with a scenario file
  bool unsaved_ = false;    // the last write of the state file failed
  std::vector<Pending> pending_;
  std::map<int32_t, AnsiString> last_fields_;  // of the last approved transaction
};

}  // namespace kestrom::sim
