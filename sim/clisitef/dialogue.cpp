/*
 * Runs one function's script, one call at a time. Continue checks and records the host's answer to
 * the step issued last. It then hands out the next step through Issue (another repetition, a
 * branch target, a goto target or the following index), or ends the dialogue through Finish.
 * issued_ is the history of positions, and GoBack rewinds it to the latest earlier interactive
 * step. Every text passes through Fill, whose Lookup reads the context, formats derived from it,
 * and the fields_ gathered so far.
 */
#include "dialogue.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

namespace kestrom::sim {
namespace {

// The number after `prefix` in `name` ("field:121" -> 121), or nothing.
std::optional<int32_t> FieldOf(std::string_view name, std::string_view prefix) {
  // The prefix must match exactly, and the rest must parse whole: "field:" (no digits) and
  // "field:12x" both give nothing.
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  int32_t field = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), field);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return field;
}

// "YYYYMMDD" as "DD/MM/YYYY" and "HHNNSS" as "HH:NN:SS"; other texts stay as they are.
AnsiString BrazilianDate(const AnsiString& date) {
  // Only the length is checked, not the digits, so any 8-character text is rearranged.
  if (date.size() != 8) return date;
  return date.substr(6, 2) + "/" + date.substr(4, 2) + "/" + date.substr(0, 4);
}
AnsiString ColonTime(const AnsiString& time) {
  if (time.size() != 6) return time;
  return time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4, 2);
}

// The two digits after the decimal comma (or point) of a value text: "10,05" gives "05",
// "10,5" gives "50", "10" gives "00".
AnsiString Cents(const AnsiString& value) {
  // The last separator wins, so "1.234,5" gives "5", padded to "50"; more digits are cut, so
  // "10,057" gives "05"; "10," gives "" and so "00".
  const size_t separator = value.find_last_of(",.");
  AnsiString cents = separator == AnsiString::npos ? "" : value.substr(separator + 1, 2);
  cents.resize(2, '0');
  return cents;
}

}  // namespace

Dialogue::Dialogue(FunctionScript script, DialogueContext context)
    : script_(std::move(script)), context_(std::move(context)) {}

StepOutput Dialogue::Continue(int32_t continua, const AnsiString& answer) {
  // Stopping works at any point, even before the first step is issued, and carries no text.
  if (continua == -1) return Finish(script_.abort_status, {});
  // The first call issues step 0 whatever `continua` is, short of -1. A script without steps ends
  // at once with its final status.
  if (issued_.empty()) {
    if (script_.steps.empty()) return Finish(script_.final_status, Fill(script_.final_text));
    return Issue({0, 0});
  }
  // Any value other than -1 and 1 is treated as going on.
  if (continua == 1) return GoBack();

  const Position last = issued_.back();
  const Step& step = script_.steps[last.step];
  // The expected answer is filled before comparing, so an expect of "{value}" requires the amount
  // itself.
  if (step.expect && answer != Fill(*step.expect)) return Finish(kStatusExpectMismatch, {});
  // Steps that report a value (command 0) stored their own text when issued; only answers to
  // interactive steps are stored here.
  if (IsInteractive(step.cmd) && step.field > 0) fields_[step.field] = answer;
  // A step with repeat 3 is issued at repetitions 0, 1 and 2, and each answer is checked;
  // branching happens only after the last one.
  if (last.repetition + 1 < step.repeat) return Issue({last.step, last.repetition + 1});
  const std::optional<size_t> next = NextStep(last, answer);
  // NextStep returns nothing only when final_status is set, so the dereference always has a value.
  if (!next) return Finish(*step.final_status, {});
  // kEndOfDialogue is the largest size_t, so the "end" label lands here, as does any index past
  // the last step.
  if (*next >= script_.steps.size()) {
    return Finish(script_.final_status, Fill(script_.final_text));
  }
  return Issue({*next, 0});
}

bool Dialogue::ReportedReprint() const {
  return fields_.count(56) + fields_.count(57) + fields_.count(58) > 0;
}

StepOutput Dialogue::Issue(Position position) {
  issued_.push_back(position);
  const Step& step = script_.steps[position.step];
  StepOutput out;
  out.cmd = step.cmd;
  out.field = step.field;
  out.min = step.min;
  out.max = step.max;
  out.text = Fill(step.text);
  out.delay_ms = step.delay_ms;
  // A reported value is kept so that later {field:N} placeholders and Fields() see it.
  if (step.cmd == 0 && step.field > 0) fields_[step.field] = out.text;
  return out;
}

StepOutput Dialogue::Finish(int32_t status, AnsiString text) {
  finished_ = true;
  StepOutput out;
  out.status = status;
  out.text = std::move(text);
  return out;
}

// With issued_ [message, menu, field] and the field last, k=1 finds the menu. The history is cut
// to [message] and the menu is issued again. fields_ is left as it is. With no earlier interactive
// step, the last step itself is issued again.
StepOutput Dialogue::GoBack() {
  const Position last = issued_.back();
  for (size_t k = issued_.size() - 1; k-- > 0;) {
    const Position candidate = issued_[k];
    if (IsInteractive(script_.steps[candidate.step].cmd)) {
      issued_.resize(k);
      return Issue(candidate);
    }
  }
  issued_.pop_back();
  return Issue(last);
}

std::optional<size_t> Dialogue::NextStep(Position from, const AnsiString& answer) const {
  const Step& step = script_.steps[from.step];
  // A match such as "{original}" branches on a filled value instead of on the host's answer.
  const AnsiString key = step.match ? Fill(*step.match) : answer;
  // The first label equal to the key wins. A matching branch comes before final_status,
  // final_status before go_to, and go_to before the next index.
  for (const auto& [label, target] : step.branch) {
    if (label == key) return target;
  }
  if (step.final_status) return std::nullopt;
  if (step.go_to) return *step.go_to;
  return from.step + 1;
}

std::optional<AnsiString> Dialogue::Lookup(std::string_view name) const {
  if (name == "value") return context_.value;
  if (name == "document") return context_.document;
  if (name == "date") return context_.date;
  if (name == "time") return context_.time;
  if (name == "operator") return context_.op;
  if (name == "nsu") return context_.nsu;
  if (name == "date_br") return BrazilianDate(context_.date);
  if (name == "time_br") return ColonTime(context_.time);
  if (name == "cents") return Cents(context_.value);
  if (name == "original") return OriginalState();
  if (const auto field = FieldOf(name, "field:")) return FieldText(fields_, *field);
  if (const auto field = FieldOf(name, "last:")) return FieldText(context_.last, *field);
  return std::nullopt;
}

AnsiString Dialogue::OriginalState() const {
  // Without a simulator state the original payment is "unknown".
  const Payment* original =
      context_.state == nullptr ? nullptr : context_.state->FindOriginal(fields_);
  if (original == nullptr) return "unknown";
  return original->cancelled ? "cancelled" : "approved";
}

// Each '}' is paired with the nearest '{' before it. In "{x{value}}" the inner "{value}" is
// filled, "{x" is copied as it is, and the second '}' is copied alone. A '{' that no '}' follows
// reaches the output through the tail append.
AnsiString Dialogue::Fill(const AnsiString& text) const {
  AnsiString out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t close = text.find('}', pos);
    const size_t open = close == AnsiString::npos ? close : text.rfind('{', close);
    // An open position before `pos` belongs to a placeholder already consumed.
    if (open == AnsiString::npos || open < pos) {
      if (close == AnsiString::npos) break;
      out.append(text, pos, close + 1 - pos);  // a "}" without its "{"
      pos = close + 1;
      continue;
    }
    out.append(text, pos, open - pos);
    const std::string_view inner = std::string_view(text).substr(open + 1, close - open - 1);
    const size_t bar = inner.find('|');
    if (std::optional<AnsiString> value = Lookup(inner.substr(0, bar))) {
      // With no bar, substr(0, npos) is the whole name. For "{value|0}" and an empty value, the
      // output is "0".
      if (value->empty() && bar != std::string_view::npos) *value = inner.substr(bar + 1);
      out += *value;
    } else {
      // An unknown name is copied with its braces, so "{foo}" stays "{foo}".
      out.append(text, open, close + 1 - open);
    }
    pos = close + 1;
  }
  out.append(text, pos);
  return out;
}

}  // namespace kestrom::sim
