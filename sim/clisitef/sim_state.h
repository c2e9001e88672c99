// What the simulator keeps across restarts while it runs its built-in scenario: the NSU counter
// and the payments it approved, so that a cancellation is approved only for a payment it knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace kestrom::sim {

// A state file that cannot be read: bad JSON or a value of the wrong type.
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A payment the simulator approved, as a later cancellation names it (code page 1252).
struct Payment {
  AnsiString nsu;       // field 133 of the payment
  AnsiString host_nsu;  // field 134 of the payment
  AnsiString date;      // its start date, "YYYYMMDD"
  AnsiString value;     // its start value text, "12,50"
  bool cancelled = false;
};

// The payments kept; older ones are forgotten, so the state file stays small.
inline constexpr size_t kMaxPayments = 500;

struct SimState {
  int32_t next_nsu = 1;          // the NSU the next approved dialogue takes
  std::deque<Payment> payments;  // oldest first, at most kMaxPayments

  // Remembers `payment`, forgetting the oldest beyond kMaxPayments.
  void Add(Payment payment);
  // The payment a cancellation names by the answers it collected: field 516 (its NSU or host
  // NSU; leading zeros do not count), 515 (its date, "DDMMYYYY") and 146 (its value, "," or "."
  // before the cents). One not yet cancelled comes first; null when none matches.
  Payment* FindOriginal(const std::map<int32_t, AnsiString>& fields);
};

// The text of `field` in `fields`; empty when it has none.
const AnsiString& FieldText(const std::map<int32_t, AnsiString>& fields, int32_t field);

// True when `fields` are those of a cancellation: the NSU, date and value of the original.
bool NamesAnOriginal(const std::map<int32_t, AnsiString>& fields);

// The state file's text (JSON, UTF-8) and back. ParseState throws StateError.
std::string StateJson(const SimState& state);
SimState ParseState(std::string_view json);

}  // namespace kestrom::sim
