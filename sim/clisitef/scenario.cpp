/*
 * Parses scenario JSON, with comments allowed, into a Scenario. ParseScenario reads the top-level
 * numbers, card_read and each function. ReadFunction first collects step labels, then reads each
 * step through ReadStep and ReadCommand, resolving labels to step indexes. Texts are converted
 * from UTF-8 to code page 1252 as they are read. Every failure throws ScenarioError with a dotted
 * path, such as "functions.3.steps[2].cmd: expected a whole number".
 */
#include "scenario.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <initializer_list>
#include <limits>

#include "platform/cp1252.h"

namespace kestrom::sim {
namespace {

using rapidjson::Value;

// The label a branch or goto names to end the dialogue.
constexpr std::string_view kEndLabel = "end";

// Being noreturn lets callers such as ChosenCommand end without a return after calling it.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw ScenarioError(where + ": " + what);
}

const Value* Member(const Value& object, const char* key) {
  const auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

int32_t ReadInt(const Value& object, const char* key, int32_t fallback, const std::string& where,
                int64_t low = std::numeric_limits<int32_t>::min(),
                int64_t high = std::numeric_limits<int32_t>::max()) {
  const Value* v = Member(object, key);
  if (v == nullptr) return fallback;
  if (!v->IsInt64() || v->GetInt64() < low || v->GetInt64() > high) {
    const bool any_int32 =
        low == std::numeric_limits<int32_t>::min() && high == std::numeric_limits<int32_t>::max();
    Fail(where + "." + key, any_int32 ? "expected a whole number"
                                      : "expected a whole number from " + std::to_string(low) +
                                            " to " + std::to_string(high));
  }
  // Every range used here lies within int32, so the cast keeps the value unchanged.
  return static_cast<int32_t>(v->GetInt64());
}

std::string ReadUtf8(const Value& v, const std::string& where) {
  if (!v.IsString()) Fail(where, "expected a text");
  // The length is taken explicitly, so texts holding '\0' are kept whole.
  return std::string(v.GetString(), v.GetStringLength());
}

// A text member in code page 1252; `fallback` when absent.
AnsiString ReadText(const Value& object, const char* key, const std::string& where,
                    AnsiString fallback = {}) {
  const Value* v = Member(object, key);
  if (v == nullptr) return fallback;
  return Utf8ToAnsi(ReadUtf8(*v, where + "." + key));
}

const Value& RequireObject(const Value& v, const std::string& where) {
  if (!v.IsObject()) Fail(where, "expected an object");
  return v;
}

size_t ResolveLabel(const std::map<std::string, size_t>& labels, const std::string& label,
                    const std::string& where) {
  // "end" is checked before the label map, and ReadFunction rejects it as a label, so the two
  // never clash.
  if (label == kEndLabel) return kEndOfDialogue;
  const auto it = labels.find(label);
  if (it == labels.end()) Fail(where, "no step has the label \"" + label + "\"");
  return it->second;
}

// The step kinds a scenario may name instead of a command code. Each issues one command; the
// kind's value is the step's text, except for `field` (the field code) and `wait` (how many
// times the step is issued).
struct NamedKind {
  const char* name;
  int32_t cmd;
};
// kFieldKind indexes the "field" entry, so reordering this table requires changing it too.
constexpr NamedKind kNamedKinds[] = {{"menu", 21},   {"field", 30}, {"confirm", 20},
                                     {"message", 3}, {"wait", 23},  {"qrcode", 50}};
constexpr size_t kFieldKind = 1;

// The field code of the command 50 that hands over a QR code.
constexpr int32_t kQrCodeField = 584;

// A step's command chosen by the optional text member `key`: `fallback` without it, else the
// command `choices` gives that text.
int32_t ChosenCommand(const Value& object, const char* key, int32_t fallback,
                      std::initializer_list<std::pair<std::string_view, int32_t>> choices,
                      const std::string& where) {
  const Value* choice = Member(object, key);
  if (choice == nullptr) return fallback;
  const std::string name = ReadUtf8(*choice, where + "." + key);
  std::string expected;
  // The list of expected names grows during the search but is used only when nothing matched. The
  // type "pix" fails with: expected one of "text", "cheque", "money", "barcode".
  for (const auto& [text, cmd] : choices) {
    if (name == text) return cmd;
    expected += (expected.empty() ? "\"" : ", \"") + std::string(text) + "\"";
  }
  Fail(where + "." + key, "expected one of " + expected);
}

// The command, field code, text and repetitions of a step: from `cmd` with `field` and `text`,
// or from the one named kind it carries. `field` names the kind only in a step without `cmd`
// and without another kind.
void ReadCommand(const Value& object, Step& step, const std::string& where) {
  // With `cmd` present, kind members are not read. This form and `wait` are the only ones that set
  // the repeat count, so every other kind is issued once.
  if (Member(object, "cmd") != nullptr) {
    step.cmd = ReadInt(object, "cmd", 0, where);
    step.field = ReadInt(object, "field", 0, where);
    step.text = ReadText(object, "text", where);
    step.repeat = ReadInt(object, "repeat", 1, where, 1);
    return;
  }
  // The kind other than `field` the step names; without one, `field` is the kind.
  const NamedKind* kind = nullptr;
  for (const NamedKind& candidate : kNamedKinds) {
    // "field" is skipped here because it is also the field-code member of a raw step; it names the
    // kind only when nothing else does.
    if (&candidate == &kNamedKinds[kFieldKind] || Member(object, candidate.name) == nullptr) {
      continue;
    }
    if (kind != nullptr) {
      // A step with both "menu" and "message" fails here, naming both kinds.
      Fail(where, std::string("names two kinds: ") + kind->name + " and " + candidate.name);
    }
    kind = &candidate;
  }
  if (kind == nullptr && Member(object, "field") != nullptr) kind = &kNamedKinds[kFieldKind];
  if (kind == nullptr) {
    Fail(where + ".cmd", "missing (or one of menu, field, confirm, message, wait, qrcode)");
  }
  const std::string name = kind->name;
  step.cmd = kind->cmd;
  if (name == "field") {
    // The type chooses among the four input commands, and IsInteractive lists all four, so answers
    // to every field type are recorded.
    step.cmd = ChosenCommand(object, "type", 30,
                             {{"text", 30}, {"cheque", 31}, {"money", 34}, {"barcode", 35}}, where);
    step.field = ReadInt(object, "field", 0, where);
    step.text = ReadText(object, "text", where);
    return;
  }
  // A qrcode step gets its field code from kQrCodeField instead.
  if (Member(object, "field") != nullptr) Fail(where + ".field", "not allowed in a " + name);
  // {"wait": 3} issues command 23 three times in a row, and its text comes from "text".
  if (name == "wait") {
    if (Member(object, "repeat") != nullptr) Fail(where + ".repeat", "a wait's count is its value");
    step.repeat = ReadInt(object, "wait", 1, where, 1);
    step.text = ReadText(object, "text", where);
    return;
  }
  if (Member(object, "text") != nullptr)
    Fail(where + ".text", "a " + name + "'s text is its value");
  // {"confirm": "Continue?"} gives command 20 with the text "Continue?".
  step.text = ReadText(object, kind->name, where);
  if (name == "message") {
    // "both" is 3, "operator" 1 and "customer" 2; without "to" the message goes to both.
    step.cmd =
        ChosenCommand(object, "to", 3, {{"both", 3}, {"operator", 1}, {"customer", 2}}, where);
  }
  if (name == "qrcode") step.field = kQrCodeField;
}

Step ReadStep(const Value& object, const std::map<std::string, size_t>& labels,
              const std::string& at) {
  Step step;
  ReadCommand(object, step, at);
  // min and max are range-checked to int16, so the narrowing casts keep the value.
  step.min = static_cast<int16_t>(ReadInt(object, "min", 0, at, INT16_MIN, INT16_MAX));
  step.max = static_cast<int16_t>(ReadInt(object, "max", 0, at, INT16_MIN, INT16_MAX));
  // A negative delay is rejected.
  step.delay_ms = ReadInt(object, "delay_ms", 0, at, 0);
  if (const Value* expect = Member(object, "expect")) {
    // expect and match are stored unfilled; Dialogue fills them each time the step is answered.
    step.expect = Utf8ToAnsi(ReadUtf8(*expect, at + ".expect"));
  }
  if (const Value* match = Member(object, "match")) {
    step.match = Utf8ToAnsi(ReadUtf8(*match, at + ".match"));
  }
  if (const Value* branch = Member(object, "branch")) {
    RequireObject(*branch, at + ".branch");
    for (const auto& m : branch->GetObject()) {
      const std::string answer(m.name.GetString(), m.name.GetStringLength());
      const std::string target_at = at + ".branch." + answer;
      // Branch entries keep the JSON order, and Dialogue uses the first equal key.
      step.branch.emplace_back(Utf8ToAnsi(answer),
                               ResolveLabel(labels, ReadUtf8(m.value, target_at), target_at));
    }
  }
  if (const Value* go_to = Member(object, "goto")) {
    step.go_to = ResolveLabel(labels, ReadUtf8(*go_to, at + ".goto"), at + ".goto");
  }
  if (Member(object, "final_status") != nullptr) {
    // goto is read first, so this check sees it. A branch beside final_status is allowed, and a
    // matching branch takes precedence.
    if (step.go_to) Fail(at + ".final_status", "not allowed beside goto");
    step.final_status = ReadInt(object, "final_status", 0, at);
  }
  return step;
}

FunctionScript ReadFunction(const Value& object, const std::string& where) {
  RequireObject(object, where);
  FunctionScript script;
  // Each fallback is FunctionScript's own initializer, so absent members keep 10000, 0 and -2.
  script.start_status = ReadInt(object, "start_status", script.start_status, where);
  script.final_status = ReadInt(object, "final_status", script.final_status, where);
  script.abort_status = ReadInt(object, "abort_status", script.abort_status, where);
  script.final_text = ReadText(object, "final_text", where);
  const Value* steps = Member(object, "steps");
  // A function without steps ends the dialogue on its first call with final_status and final_text.
  if (steps == nullptr) return script;
  if (!steps->IsArray()) Fail(where + ".steps", "expected an array");

  // Labels first, so that a step may jump forward.
  std::map<std::string, size_t> labels;
  // The first pass also checks that every step is an object, before any step is read.
  for (rapidjson::SizeType i = 0; i < steps->Size(); ++i) {
    const std::string at = where + ".steps[" + std::to_string(i) + "]";
    const Value& step = RequireObject((*steps)[i], at);
    if (const Value* label = Member(step, "label")) {
      const std::string name = ReadUtf8(*label, at + ".label");
      if (name == kEndLabel) Fail(at + ".label", "\"end\" is reserved for the end of the dialogue");
      // emplace fails on a label already present, so a duplicate label is reported.
      if (!labels.emplace(name, i).second) Fail(at + ".label", "used twice: \"" + name + "\"");
    }
  }
  for (rapidjson::SizeType i = 0; i < steps->Size(); ++i) {
    script.steps.push_back(
        ReadStep((*steps)[i], labels, where + ".steps[" + std::to_string(i) + "]"));
  }
  return script;
}

}  // namespace

bool IsInteractive(int32_t cmd) {
  switch (cmd) {
    // These are exactly the commands ReadCommand gives confirm (20), menu (21) and the four field
    // types. Wait, message and qrcode steps therefore record no answer and are passed over by
    // GoBack.
    case 20:
    case 21:
    case 30:
    case 31:
    case 34:
    case 35:
      return true;
    default:
      return false;
  }
}

const FunctionScript* Scenario::Find(int32_t function) const {
  // The key is the plain decimal text, so function 3 finds "3" but never "03"; "track3" is never
  // matched from here.
  auto it = functions.find(std::to_string(function));
  if (it == functions.end()) it = functions.find("default");
  return it == functions.end() ? nullptr : &it->second;
}

Scenario ParseScenario(std::string_view json) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseCommentsFlag>(json.data(), json.size());
  if (doc.HasParseError()) {
    throw ScenarioError("invalid JSON at byte " + std::to_string(doc.GetErrorOffset()) + ": " +
                        rapidjson::GetParseError_En(doc.GetParseError()));
  }
  RequireObject(doc, "scenario");
  Scenario scenario;
  // The top-level fallbacks are Scenario's own initializers, so absent members keep those
  // defaults.
  scenario.configure_result =
      ReadInt(doc, "configure_result", scenario.configure_result, "scenario");
  scenario.pinpad = ReadInt(doc, "pinpad", scenario.pinpad, "scenario");
  scenario.track3_status = ReadInt(doc, "track3_status", scenario.track3_status, "scenario");
  scenario.finalize_delay_ms =
      ReadInt(doc, "finalize_delay_ms", scenario.finalize_delay_ms, "scenario", 0);
  if (const Value* card = Member(doc, "card_read")) {
    RequireObject(*card, "card_read");
    scenario.card_read.status = ReadInt(*card, "status", 0, "card_read");
    scenario.card_read.id = ReadText(*card, "id", "card_read");
    scenario.card_read.complement = ReadText(*card, "complement", "card_read");
  }
  if (const Value* functions = Member(doc, "functions")) {
    RequireObject(*functions, "functions");
    for (const auto& m : functions->GetObject()) {
      const std::string key(m.name.GetString(), m.name.GetStringLength());
      // emplace keeps the first script when the same key appears twice.
      scenario.functions.emplace(key, ReadFunction(m.value, "functions." + key));
    }
  }
  return scenario;
}

}  // namespace kestrom::sim
