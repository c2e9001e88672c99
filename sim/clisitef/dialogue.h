// One running dialogue of the simulated CliSiTef: walks a function's script one
// ContinuaFuncaoSiTefInterativo call at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "scenario.h"
#include "sim_state.h"

namespace kestrom::sim {

// The status of a call that hands the host another command.
inline constexpr int32_t kStatusContinue = 10000;
// The status of a dialogue whose `expect` the host's answer did not meet.
inline constexpr int32_t kStatusExpectMismatch = -41;

// What the placeholders of a dialogue's texts stand for (code page 1252).
struct DialogueContext {
  AnsiString value;
  AnsiString document;
  AnsiString date;                     // "YYYYMMDD"
  AnsiString time;                     // "HHNNSS"
  AnsiString op;                       // operator
  AnsiString nsu;                      // six digits
  std::map<int32_t, AnsiString> last;  // fields of the last approved transaction
  // The simulator's payments, for {original}; owned by the simulator, which outlives the
  // dialogue and guards both with its lock. Null: no payment is known.
  SimState* state = nullptr;
};

// The result of one call: the status and, while it is 10000, the command handed to the host.
struct StepOutput {
  int32_t status = kStatusContinue;
  int32_t cmd = 0;
  int32_t field = 0;
  int16_t min = 0;
  int16_t max = 0;
  AnsiString text;
  int32_t delay_ms = 0;
};

// Not thread-safe; the simulator's lock guards it.
class Dialogue {
 public:
  Dialogue(FunctionScript script, DialogueContext context);

  // One call: `continua` 0 goes on (the host's `answer` answers the step issued last), 1 goes
  // back, -1 stops. Once the dialogue has ended it must not be called again.
  StepOutput Continue(int32_t continua, const AnsiString& answer);

  bool Finished() const { return finished_; }
  // The texts this dialogue gave each field: values it reported (command 0) and the host's
  // answers to interactive steps.
  const std::map<int32_t, AnsiString>& Fields() const { return fields_; }
  // True when the dialogue reported a reprint (fields 56, 57 or 58).
  bool ReportedReprint() const;

  // `text` with its placeholders filled: {value} {document} {date} {time} {operator} {nsu},
  // {date_br} (DD/MM/YYYY), {time_br} (HH:MM:SS), {cents} (the two digits of the value after
  // its decimal comma, "00" without one), {field:N} (this dialogue's field N), {last:N} (field N
  // of the last approved transaction), {original} ("approved", "cancelled" or "unknown": what
  // became of the payment that fields 516, 515 and 146 name); "{name|fallback}" gives the
  // fallback when the value is empty. An unknown name stays as written.
  AnsiString Fill(const AnsiString& text) const;

 private:
  struct Position {
    size_t step;
    int32_t repetition;
  };

  StepOutput Issue(Position position);
  StepOutput Finish(int32_t status, AnsiString text);
  StepOutput GoBack();
  // Where the dialogue goes after the host answered `answer` to the step at `from`: a step
  // index, kEndOfDialogue, or nothing when the step's own final_status ends it.
  std::optional<size_t> NextStep(Position from, const AnsiString& answer) const;
  // {original}: "approved", "cancelled" or "unknown".
  AnsiString OriginalState() const;
  // The value of a placeholder name, or nothing when the name is unknown.
  std::optional<AnsiString> Lookup(std::string_view name) const;

  const FunctionScript script_;
  const DialogueContext context_;
  std::vector<Position> issued_;  // every step issued, in order; going back truncates it
  std::map<int32_t, AnsiString> fields_;
  bool finished_ = false;
};

}  // namespace kestrom::sim
