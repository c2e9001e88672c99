// The scenario that scripts the simulated CliSiTef: what each entry point answers and the
// dialogue each function code runs. Read from JSON (UTF-8); every text a host sees is kept in
// code page 1252, the library's own text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace kestrom::sim {

// A scenario text that cannot be read: bad JSON, a wrong type, an unknown label. The message
// names the place ("functions.3.steps[2].cmd: ...").
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a dialogue goes on after a step: a step index, or the end of the dialogue.
inline constexpr size_t kEndOfDialogue = static_cast<size_t>(-1);

// One step of a dialogue: the command a ContinuaFuncaoSiTefInterativo call hands the host.
// Texts hold placeholders ({value}, {nsu}, ...) that are filled in when the step is issued.
struct Step {
  int32_t cmd = 0;
  int32_t field = 0;
  int16_t min = 0;
  int16_t max = 0;
  AnsiString text;
  int32_t repeat = 1;                // issued this many times in a row (at least 1)
  int32_t delay_ms = 0;              // the call that issues it takes this long
  std::optional<AnsiString> expect;  // the answer the host must send next
  // After the host answered the last repetition: the step index to go on at for the key that
  // equals the answer, or `match` filled in when the step has one (`branch`); else for any
  // answer (`go_to`); else the next step.
  std::optional<AnsiString> match;
  std::vector<std::pair<AnsiString, size_t>> branch;
  std::optional<size_t> go_to;
  // When set and no branch applied: the dialogue ends with this status once the host answered.
  std::optional<int32_t> final_status;
};

// True for the commands that ask the host for an answer (confirmation, menu, fields).
bool IsInteractive(int32_t cmd);

// The script of one function code.
struct FunctionScript {
  int32_t start_status = 10000;
  std::vector<Step> steps;
  int32_t final_status = 0;
  int32_t abort_status = -2;
  AnsiString final_text;  // the buffer of the call that returns final_status
};

struct CardRead {
  int32_t status = 0;
  AnsiString id;
  AnsiString complement;
};

struct Scenario {
  int32_t configure_result = 0;
  int32_t pinpad = 1;
  int32_t track3_status = 0;
  // FinalizaTransacaoSiTefInterativo takes this long before it settles anything, so a host
  // stopped meanwhile has told the library nothing.
  int32_t finalize_delay_ms = 0;
  CardRead card_read;
  // By key: a function code in decimal, "default", or "track3" (the dialogue after LeTrilha3).
  std::map<std::string, FunctionScript, std::less<>> functions;

  // The script for `function`: its own, else "default", else none.
  const FunctionScript* Find(int32_t function) const;
};

// Parses a scenario. Throws ScenarioError.
Scenario ParseScenario(std::string_view json);

}  // namespace kestrom::sim
