// The scenario rules, the entry points and the journal of the CliSiTef simulator, driven
// through the platform's dynamic loader of the built library.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/file_version.h"
#include "platform/types.h"
#include "sim/sim_library.h"

namespace kestrom::sim_test {
namespace {

// Most tests drive this one instance, whose NSU, pending dialogues and last approved fields carry
// over between tests, which is why counting tests use dates of their own.
SimLibrary& Lib() { return SimLibrary::Main(); }

// The step each call hands out, as "cmd:text".
std::string Shown(const Reply& r) {
  // A step reads as "cmd:text", for example "21:1:A;", and any other status as "status N", so a
  // run of calls compares as one vector of strings.
  return r.status == 10000 ? std::to_string(r.cmd) + ":" + r.text
                           : "status " + std::to_string(r.status);
}

// The files with and without the pin pad entry point must both carry the project's file version.
TEST(SimLibraryFile, BothVariantsCarryTheProjectsFileVersion) {
  EXPECT_EQ(ReadFileVersion(kLibraryPath), KESTROM_FILE_VERSION);
  EXPECT_EQ(ReadFileVersion(kNoPinPadLibraryPath), KESTROM_FILE_VERSION);
}

// Loading the variant must succeed, and lookup must throw only for VerificaPresencaPinPad while
// every other entry point resolves.
TEST(SimLibraryFile, NoPinPadVariantLacksOnlyVerificaPresencaPinPad) {
  const DynamicLibrary library(kNoPinPadLibraryPath);
  EXPECT_THROW(library.Find("VerificaPresencaPinPad"), Exception);
  for (const std::string& name : kEntryPointNames) {
    if (name != "VerificaPresencaPinPad") {
      EXPECT_NO_THROW(library.Find(name.c_str())) << name;
    }
  }
}

// A step that gives no field, min, max or text hands out zeros and an empty text, as the third
// step shows.
TEST(SimSteps, HandsOutEachStepThenTheFinalStatus) {
  ASSERT_EQ(UseScenario(R"({"functions": {"3": {"steps": [
      {"cmd": 21, "text": "1:A Vista;2:Parcelado;"},
      {"cmd": 30, "field": 505, "min": 1, "max": 2, "text": "Parcelas"},
      {"cmd": 3}
    ], "final_status": 5}}})"),
            0);
  ASSERT_EQ(Lib().Start(3), 10000);
  Reply r = Lib().Next();
  EXPECT_EQ(r.status, 10000);
  EXPECT_EQ(r.cmd, 21);
  EXPECT_EQ(r.field, 0);
  EXPECT_EQ(r.text, "1:A Vista;2:Parcelado;");
  // The answer "2" goes with the call that fetches the next step, here the Parcelas field.
  r = Lib().Next(0, "2");
  EXPECT_EQ(r.cmd, 30);
  EXPECT_EQ(r.field, 505);
  EXPECT_EQ(r.min, 1);
  EXPECT_EQ(r.max, 2);
  r = Lib().Next(0, "03");
  EXPECT_EQ(r.cmd, 3);
  EXPECT_EQ(r.field, 0);
  EXPECT_EQ(r.min, 0);
  EXPECT_EQ(r.text, "");
  // After the last step the function's final_status, 5, ends the dialogue in place of 0.
  EXPECT_EQ(Lib().Next().status, 5);
  EXPECT_EQ(Lib().Next().status, -12) << "no dialogue runs after the final status";
}

// The buffer carries the answer in and the step's text out; a zero first byte sends an empty
// answer.
TEST(SimSteps, WritesAtMostTheGivenSizeIntoTheBuffer) {
  ASSERT_EQ(UseScenario(R"({"functions": {"2": {"steps": [{"cmd": 1, "text": "Aprovada"}]}}})"), 0);
  ASSERT_EQ(Lib().Start(2), 10000);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  buffer[0] = '\0';
  int32_t cmd = -1, field = -1;
  int16_t min = -1, max = -1;
  // With size 5 only "Apro" and its terminating zero fit, so the eight characters of "Aprovada"
  // are cut to four.
  ASSERT_EQ(Lib().continue_(&cmd, &field, &min, &max, buffer, 5, 0), 10000);
  EXPECT_STREQ(buffer, "Apro");
  EXPECT_EQ(std::string(buffer + 5, 3), "xxx") << "bytes past the size stay untouched";
}

// A repeat of 3 hands out the same step on three calls in a row; delay_ms holds back the call that
// issues its step.
TEST(SimSteps, RepeatIssuesAStepAgainAndDelayMakesTheCallLast) {
  ASSERT_EQ(UseScenario(R"({"functions": {"2": {"steps": [
      {"cmd": 23, "repeat": 3},
      {"cmd": 3, "text": "Processando", "delay_ms": 150}
    ]}}})"),
            0);
  ASSERT_EQ(Lib().Start(2), 10000);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Shown(Lib().Next()), "23:") << "repetition " << i;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(Shown(Lib().Next()), "3:Processando");
  // The call must take at least the 150 ms given as the step's delay_ms.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(150));
  EXPECT_EQ(Lib().Next().status, 0);
}

// A start_status other than 10000 is returned by Start and no steps follow; a function number
// without an entry falls back to "default".
TEST(SimStart, StartStatusAndFunctionLookup) {
  ASSERT_EQ(UseScenario(R"({"functions": {
      "5": {"start_status": -5},
      "default": {"steps": [{"cmd": 1, "text": "padrao"}]}}})"),
            0);
  EXPECT_EQ(Lib().Start(5), -5);
  EXPECT_EQ(Lib().Next().status, -12) << "no dialogue follows a start status other than 10000";
  ASSERT_EQ(Lib().Start(99), 10000);
  EXPECT_EQ(Shown(Lib().Next()), "1:padrao");

  // Loading a new scenario replaces the old one, so "default" no longer exists.
  ASSERT_EQ(UseScenario(R"({"functions": {"2": {"steps": []}}})"), 0);
  EXPECT_EQ(Lib().Start(3), -3) << "neither the function nor a default";
  ASSERT_EQ(Lib().Start(2), 10000);
  EXPECT_EQ(Lib().Next().status, 0) << "a dialogue without steps ends at the first call";
}

// Each malformed or contradictory scenario must be rejected with 8, and afterwards the library
// acts as if never configured.
TEST(SimStart, UnreadableScenarioFailsTheConfigurationAndLeavesTheLibraryUnconfigured) {
  const char* cases[] = {
      "{not json",
      R"({"functions": {"2": {"steps": [{"text": "no cmd"}]}}})",
      R"({"functions": {"2": {"steps": [{"cmd": "21"}]}}})",
      R"({"functions": {"2": {"steps": [{"cmd": 21, "min": 40000}]}}})",
      R"({"functions": {"2": {"steps": [{"cmd": 23, "repeat": 0}]}}})",
      R"({"functions": {"2": {"steps": [{"cmd": 21, "goto": "nowhere"}]}}})",
      R"({"functions": {"2": {"steps": [{"cmd": 21, "label": "a"}, {"cmd": 3, "label": "a"}]}}})",
      R"({"pinpad": true})",
      R"({"finalize_delay_ms": -1})",
      R"({"functions": {"2": {"steps": [{"menu": "1:A;", "message": "two kinds"}]}}})",
      R"({"functions": {"2": {"steps": [{"menu": "1:A;", "text": "text twice"}]}}})",
      R"({"functions": {"2": {"steps": [{"qrcode": "0002", "field": 585}]}}})",
      R"({"functions": {"2": {"steps": [{"wait": 2, "repeat": 2}]}}})",
      R"({"functions": {"2": {"steps": [{"wait": 0}]}}})",
      R"({"functions": {"2": {"steps": [{"field": 512, "type": "photo"}]}}})",
      R"({"functions": {"2": {"steps": [{"field": "512"}]}}})",
      R"({"functions": {"2": {"steps": [{"message": "x", "to": "nobody"}]}}})",
      R"({"functions": {"2": {"steps": [{"cmd": 3, "final_status": 5, "goto": "end"}]}}})",
  };
  // Start and the pin pad check both give -1 after each rejected scenario, so a rejected load
  // leaves nothing configured.
  for (const char* json : cases) {
    EXPECT_EQ(UseScenario(json), 8) << json;
    EXPECT_EQ(Lib().Start(2), -1) << json;
    EXPECT_EQ(Lib().pinpad(), -1) << json;
  }
  test::UnsetEnv("CLISITEF_SIM_SCENARIO");
  const std::string missing = (TestDir() / "missing.json").string();
  test::SetEnv("CLISITEF_SIM_SCENARIO", missing);
  // A scenario variable naming a file that does not exist also fails configuration with 8.
  EXPECT_EQ(Lib().Configure(), 8);
}

// Next(-1) aborts: function 2 has no abort_status and ends with -2, function 3 ends with its own
// -6, and no dialogue is left afterwards.
TEST(SimControl, AbortEndsWithTheAbortStatus) {
  ASSERT_EQ(UseScenario(R"({"functions": {
      "2": {"steps": [{"cmd": 23, "repeat": 9}]},
      "3": {"steps": [{"cmd": 23, "repeat": 9}], "abort_status": -6}}})"),
            0);
  ASSERT_EQ(Lib().Start(2), 10000);
  Lib().Next();
  EXPECT_EQ(Lib().Next(-1).status, -2);
  ASSERT_EQ(Lib().Start(3), 10000);
  Lib().Next();
  Lib().Next();
  EXPECT_EQ(Lib().Next(-1).status, -6);
  EXPECT_EQ(Lib().Next().status, -12);
}

// An expect value must equal the answer given with the call that leaves that step, after its
// placeholders are filled from the Start arguments.
TEST(SimControl, ExpectEndsWithMinus41WhenTheAnswerDiffers) {
  const char* json = R"({"functions": {"3": {"steps": [
      {"cmd": 30, "field": 505, "expect": "03"},
      {"cmd": 34, "field": 146, "expect": "{value}"},
      {"cmd": 3, "text": "ok"}]}}})";
  ASSERT_EQ(UseScenario(json), 0);
  // The value "99,90" passed to Start fills {value} in the second step's expect.
  ASSERT_EQ(Lib().Start(3, "99,90"), 10000);
  Lib().Next();
  EXPECT_EQ(Lib().Next(0, "03").cmd, 34);
  EXPECT_EQ(Shown(Lib().Next(0, "99,90")), "3:ok") << "expect takes placeholders";
  EXPECT_EQ(Lib().Next().status, 0);

  ASSERT_EQ(Lib().Start(3), 10000);
  Lib().Next();
  // "3" is not "03": the comparison is on the exact text, so the dialogue ends with -41 and
  // nothing follows.
  EXPECT_EQ(Lib().Next(0, "3").status, -41);
  EXPECT_EQ(Lib().Next().status, -12);
}

// Going back issues again the interactive step before the last one issued, or the last one.
TEST(SimControl, GoBack) {
  // Each case lists its steps, the continua codes sent after the first call, where 1 goes back,
  // and every reply shown, the first included.
  struct Case {
    const char* name;
    const char* steps;
    std::vector<int> continua;  // the codes of the calls after the first
    std::vector<std::string> shown;
  };
  // Trace of the first case: A, m, B, then going back skips the message m and reissues A, then m,
  // B, C, and going back from C reissues B.
  const Case cases[] = {
      {"from a field to the menu before it, across a message",
       R"([{"cmd": 21, "text": "A"}, {"cmd": 3, "text": "m"}, {"cmd": 30, "text": "B"},
           {"cmd": 30, "text": "C"}])",
       {0, 0, 1, 0, 0, 0, 1},
       {"21:A", "3:m", "30:B", "21:A", "3:m", "30:B", "30:C", "30:B"}},
      {"the first interactive step again when none is before it",
       R"([{"cmd": 3, "text": "m"}, {"cmd": 21, "text": "A"}, {"cmd": 20, "text": "B"}])",
       {0, 1, 1, 0},
       {"3:m", "21:A", "21:A", "21:A", "20:B"}},
      {"after a key wait, the interactive step before it",
       R"([{"cmd": 34, "text": "V"}, {"cmd": 22, "text": "tecle"}, {"cmd": 35, "text": "X"}])",
       {0, 1, 0, 0},
       {"34:V", "22:tecle", "34:V", "22:tecle", "35:X"}},
      {"the last step when no interactive step came before it",
       R"([{"cmd": 3, "text": "m"}, {"cmd": 22, "text": "tecle"}])",
       {0, 1, 0},
       {"3:m", "22:tecle", "22:tecle", "status 0"}},
      {"every interactive command counts",
       R"([{"cmd": 31, "text": "a"}, {"cmd": 35, "text": "b"}, {"cmd": 20, "text": "c"}])",
       {0, 0, 1, 1},
       {"31:a", "35:b", "20:c", "35:b", "31:a"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(UseScenario(std::string(R"({"functions": {"2": {"steps": )") + c.steps + "}}}"), 0)
        << c.name;
    ASSERT_EQ(Lib().Start(2), 10000);
    std::vector<std::string> shown = {Shown(Lib().Next())};
    for (int continua : c.continua) shown.push_back(Shown(Lib().Next(continua)));
    EXPECT_EQ(shown, c.shown) << c.name;
  }
}

// The menu answer picks a label from branch: "a" runs that step and the steps after it, while
// "end", declared as no label, ends the dialogue at once.
TEST(SimControl, BranchAndGotoFollowTheAnswer) {
  ASSERT_EQ(UseScenario(R"({"functions": {"3": {"steps": [
      {"cmd": 21, "text": "1:A;2:B;3:C;", "branch": {"1": "a", "3": "end"}},
      {"cmd": 3, "text": "b", "goto": "fim"},
      {"label": "a", "cmd": 3, "text": "a"},
      {"label": "fim", "cmd": 3, "text": "fim"}]}}})"),
            0);
  // Answer "2" has no branch, so the next step runs and its goto jumps over "a" to "fim".
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"1", {"3:a", "3:fim", "status 0"}},
      {"2", {"3:b", "3:fim", "status 0"}},
      {"3", {"status 0"}},
  };
  for (const auto& [answer, expected] : cases) {
    ASSERT_EQ(Lib().Start(3), 10000);
    Lib().Next();
    std::vector<std::string> shown = {Shown(Lib().Next(0, answer))};
    while (shown.back().rfind("status", 0) != 0) shown.push_back(Shown(Lib().Next()));
    EXPECT_EQ(shown, expected) << "answer " << answer;
  }
}

// Each named step kind hands the host exactly what its numeric form does.
TEST(SimSteps, NamedKindsGiveTheSameCommandsAsNumericOnes) {
  // Each pair gives a step in named form and in numeric form, for example wait 3 as command 23
  // repeated three times and a message to the operator as command 1.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"menu": "1:A Vista;2:Parcelado;"})", R"({"cmd": 21, "text": "1:A Vista;2:Parcelado;"})"},
      {R"({"field": 512, "text": "Cartao", "min": 13, "max": 19})",
       R"({"cmd": 30, "field": 512, "text": "Cartao", "min": 13, "max": 19})"},
      {R"({"field": 512, "type": "text"})", R"({"cmd": 30, "field": 512})"},
      {R"({"field": 517, "type": "cheque"})", R"({"cmd": 31, "field": 517})"},
      {R"({"field": 146, "type": "money", "text": "Valor"})",
       R"({"cmd": 34, "field": 146, "text": "Valor"})"},
      {R"({"field": 530, "type": "barcode"})", R"({"cmd": 35, "field": 530})"},
      {R"({"confirm": "Confirma?"})", R"({"cmd": 20, "text": "Confirma?"})"},
      {R"({"message": "Ola {value}"})", R"({"cmd": 3, "text": "Ola {value}"})"},
      {R"({"message": "Ola", "to": "both"})", R"({"cmd": 3, "text": "Ola"})"},
      {R"({"message": "Ola", "to": "operator"})", R"({"cmd": 1, "text": "Ola"})"},
      {R"({"message": "Ola", "to": "customer"})", R"({"cmd": 2, "text": "Ola"})"},
      {R"({"wait": 3, "text": "w"})", R"({"cmd": 23, "repeat": 3, "text": "w"})"},
      {R"({"qrcode": "000201"})", R"({"cmd": 50, "field": 584, "text": "000201"})"},
  };
  // Every call's out values and buffer, to the end of the one-step dialogue.
  const auto run = [](const std::string& step) {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only compile in functions returning
    // void and this lambda returns a vector.
    EXPECT_EQ(UseScenario(R"({"functions": {"2": {"steps": [)" + step + "]}}}"), 0) << step;
    std::vector<std::string> calls;
    // A failed start leaves the list empty, which the size check below catches for the numeric
    // form.
    if (Lib().Start(2) != 10000) return calls;
    // At most ten calls, so a dialogue that never ends cannot hang the test.
    for (Reply r = Lib().Next(); calls.size() < 10; r = Lib().Next()) {
      calls.push_back(std::to_string(r.status) + " " + std::to_string(r.cmd) + " " +
                      std::to_string(r.field) + " " + std::to_string(r.min) + " " +
                      std::to_string(r.max) + " " + r.text);
      // The reply with the final status is recorded too and ends the run.
      if (r.status != 10000) break;
    }
    return calls;
  };
  for (const auto& [named, numeric] : cases) {
    const std::vector<std::string> expected = run(numeric);
    // At least the step and the end, so two empty runs cannot pass as equal.
    EXPECT_GE(expected.size(), 2u) << numeric;
    EXPECT_EQ(run(named), expected) << named;
  }
}

// `match` branches on a filled-in text instead of the answer; a step's final_status ends the
// dialogue after it when no branch applied.
TEST(SimControl, MatchBranchesOnATextAndFinalStatusEndsAfterTheStep) {
  // The answer "50" equals the branch key in every case, so only the filled-in match text decides:
  // {cents} of "10,5" gives "50" and reaches half, while the other values end with the step's
  // final_status 7.
  ASSERT_EQ(UseScenario(R"({"functions": {"2": {"steps": [
      {"menu": "1:A;", "match": "{cents}", "branch": {"50": "half"}, "final_status": 7},
      {"label": "half", "message": "half"}]}}})"),
            0);
  // A branch that fires skips final_status, so the half path ends with 0.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"10,5", {"3:half", "status 0"}},
      {"10,05", {"status 7"}},
      {"10", {"status 7"}},
  };
  for (const auto& [value, expected] : cases) {
    ASSERT_EQ(Lib().Start(2, value), 10000);
    EXPECT_EQ(Shown(Lib().Next()), "21:1:A;");
    std::vector<std::string> shown = {Shown(Lib().Next(0, "50"))};
    while (shown.back().rfind("status", 0) != 0) shown.push_back(Shown(Lib().Next()));
    EXPECT_EQ(shown, expected) << value;
  }
}

// Start arguments fill the placeholders; {field:N} gives the answer or text of an earlier step
// with that field, {name|default} falls back when there is none, and unknown or malformed names
// stay as written.
TEST(SimText, PlaceholdersAndCodePage) {
  ASSERT_EQ(UseScenario(R"({"functions": {"2": {"steps": [
      {"cmd": 30, "field": 516, "text": "Cartão"},
      {"cmd": 0, "field": 121, "text": "{value}|{document}|{date}|{time}|{operator}|{nsu}"},
      {"cmd": 0, "field": 122, "text": "{date_br} {time_br} {field:516} {field:121}"},
      {"cmd": 0, "field": 1, "text": "[{field:505|01}] [{operator|-}] {unknown} {field:x} {{value}}"}
    ]}}})"),
            0);
  // The arguments are value, document, date, time and operator, the operator in code page 1252.
  ASSERT_EQ(Lib().Start(2, "7,00", "42", "20251231", "235959", "Jos\xe9"), 10000);
  EXPECT_EQ(Lib().Next().text, "Cart\xe3o") << "texts reach the host in code page 1252";
  // The answer 123456 to field 516 is kept and later fills {field:516}.
  const Reply r = Lib().Next(0, "123456");
  // The NSU is whatever follows the last bar; only its length of six digits is fixed.
  const std::string nsu = r.text.substr(r.text.rfind('|') + 1);
  ASSERT_EQ(nsu.size(), 6u);
  EXPECT_EQ(r.text, "7,00|42|20251231|235959|Jos\xe9|" + nsu);
  // {date_br} and {time_br} rewrite 20251231 and 235959 as 31/12/2025 and 23:59:59, and
  // {field:121} repeats the whole text of the previous step.
  EXPECT_EQ(Lib().Next().text, "31/12/2025 23:59:59 123456 7,00|42|20251231|235959|Jos\xe9|" + nsu);
  // No field 505 gives the default 01, the operator exists so its default is unused, and {{value}}
  // keeps the outer braces around 7,00.
  EXPECT_EQ(Lib().Next().text, "[01] [Jos\xe9] {unknown} {field:x} {7,00}");
}

// The NSU of the next dialogue.
int NextNsu() {
  // Function 9 shows {nsu} and is then aborted, so the reading itself approves no dialogue.
  EXPECT_EQ(UseScenario(R"({"functions": {"9": {"steps": [{"cmd": 0, "field": 133,
                                                            "text": "{nsu}"}],
                                                "abort_status": -2}}})"),
            0);
  EXPECT_EQ(Lib().Start(9), 10000);
  const int nsu = std::stoi(Lib().Next().text);
  Lib().Next(-1);
  return nsu;
}

// Between the two readings, only dialogue 1 ending with 0 and function 3 starting with status 0
// advance the NSU; final status 5 and the aborted readings do not.
TEST(SimState, NsuGrowsByOnePerApprovedDialogueOnly) {
  const int first = NextNsu();
  ASSERT_EQ(UseScenario(R"({"functions": {
      "1": {"steps": [{"cmd": 3}]},
      "2": {"steps": [{"cmd": 3}], "final_status": 5},
      "3": {"start_status": 0}}})"),
            0);
  ASSERT_EQ(Lib().Start(1), 10000);
  Lib().Next();
  ASSERT_EQ(Lib().Next().status, 0);
  ASSERT_EQ(Lib().Start(2), 10000);
  Lib().Next();
  ASSERT_EQ(Lib().Next().status, 5);
  ASSERT_EQ(Lib().Start(3), 0);
  EXPECT_EQ(NextNsu(), first + 2) << "one approved dialogue and one start status 0";
}

// Approved dialogues stay pending per date and document until finalised: A, B and D count, while
// C, ending with -5, does not.
TEST(SimState, PendingCountsApprovedDialoguesUntilFinalised) {
  ASSERT_EQ(UseScenario(R"({"functions": {
      "1": {"steps": [{"cmd": 3}]},
      "2": {"steps": [{"cmd": 3}], "final_status": -5},
      "3": {"start_status": 0}}})"),
            0);
  const char* date = "20300101";  // a day no other test uses
  // Runs a dialogue to its end when it starts; function 3 returns 0 from Start and skips the loop.
  auto run = [&](int32_t function, const char* document) {
    if (Lib().Start(function, "1,00", document, date) == 10000) {
      while (Lib().Next().status == 10000) {
      }
    }
  };
  run(1, "A");
  run(1, "B");
  run(2, "C");
  run(3, "D");
  // A null document and an empty one both count every document of the date.
  EXPECT_EQ(Lib().pending(date, nullptr), 3);
  EXPECT_EQ(Lib().pending(date, ""), 3);
  EXPECT_EQ(Lib().pending(date, "A"), 1);
  EXPECT_EQ(Lib().pending(date, "C"), 0) << "a refused dialogue is not pending";
  // Another date has nothing pending.
  EXPECT_EQ(Lib().pending("20300102", nullptr), 0);
  Lib().finalize(1, "A", date, "120000");
  Lib().finalize(0, "D", date, "120000");
  EXPECT_EQ(Lib().pending(date, nullptr), 1) << "confirming and undoing both finalise";
  EXPECT_EQ(Lib().pending(date, "B"), 1);
}

// The reprint reads {last:121} from the last approved dialogue, and the refused function 2, ending
// with status 3, does not replace it.
TEST(SimState, LastGivesTheFieldsOfTheLastApprovedTransactionButNotOfAReprint) {
  ASSERT_EQ(UseScenario(R"({"functions": {
      "1": {"steps": [{"cmd": 0, "field": 121, "text": "venda {value}"}]},
      "2": {"steps": [{"cmd": 0, "field": 121, "text": "recusada"}], "final_status": 3},
      "4": {"steps": [{"cmd": 0, "field": 56, "text": "1"},
                      {"cmd": 0, "field": 121, "text": "reimpressao: {last:121}"}]}}})"),
            0);
  ASSERT_EQ(Lib().Start(1, "5,00"), 10000);
  while (Lib().Next().status == 10000) {
  }
  ASSERT_EQ(Lib().Start(2), 10000);
  while (Lib().Next().status == 10000) {
  }
  // Two passes: the first reprint itself ends with 0, yet the second still shows the sale's text,
  // so a reprint does not become the last transaction.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Lib().Start(4), 10000);
    Lib().Next();
    EXPECT_EQ(Lib().Next().text, "reimpressao: venda 5,00") << "reprint " << i;
    EXPECT_EQ(Lib().Next().status, 0);
  }
}

// The configure result, pin pad presence, track 3 start status and card read all come from
// scenario keys, not from a dialogue.
TEST(SimEntryPoints, PinPadTrack3AndCardReadComeFromTheScenario) {
  const std::string long_id(200, '7');
  // UseScenario returns the configure result, so configure_result 4 makes it return 4 while the
  // scenario still loads.
  ASSERT_EQ(UseScenario(R"({"configure_result": 4, "pinpad": 0, "track3_status": 10000,
      "card_read": {"status": 3, "id": ")" +
                        long_id + R"(", "complement": "Plano Ouro"},
      "functions": {"track3": {"steps": [{"cmd": 3, "text": "Passe o cartao"}],
                               "final_text": "X0123456789"}}})"),
            4);
  EXPECT_EQ(Lib().pinpad(), 0);
  EXPECT_EQ(Lib().pinpad_message("** BOA VIAGEM **"), 0);
  char area[4] = "abc";
  // The area passed to the track 3 call stays "abc"; its dialogue then runs through Next like any
  // function.
  ASSERT_EQ(Lib().track3(area), 10000);
  EXPECT_STREQ(area, "abc");
  EXPECT_EQ(Shown(Lib().Next()), "3:Passe o cartao");
  const Reply end = Lib().Next();
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.text, "X0123456789") << "final_text fills the buffer of the last call";

  char a25[25], a129[129], b129[129];
  std::memset(a25, 'x', sizeof a25);
  // read_card returns the scenario's status 3 and writes the three areas of 25, 129 and 129 bytes.
  EXPECT_EQ(Lib().read_card(a25, a129, b129, 0, 0), 3);
  // The first area is written as empty, over the x bytes put there before.
  EXPECT_STREQ(a25, "");
  // The 200-character id is cut to 128 so that it fits the 129-byte area with its zero.
  EXPECT_EQ(std::string(a129), long_id.substr(0, 128));
  EXPECT_STREQ(b129, "Plano Ouro");
}

// A library copied into a folder with CliSiTefSim.json reads that file while the variable is
// unset; the variable takes over only at the next configuration.
TEST(SimScenarioLookup, VariableThenFileBesideTheLibraryThenBuiltIn) {
  const std::filesystem::path dir = TestDir();
  const std::filesystem::path copy = dir / "CliSiTef32I.dll";
  std::filesystem::copy_file(kLibraryPath, copy);
  WriteFile(dir / "CliSiTefSim.json", R"({"pinpad": 7})");
  WriteFile(dir / "named.json", R"({"pinpad": 8})");
  // A second instance, loaded from the copy's path, so the lookup starts from that folder.
  SimLibrary beside(copy.string());

  test::UnsetEnv("CLISITEF_SIM_SCENARIO");
  EXPECT_EQ(beside.Configure(), 0);
  EXPECT_EQ(beside.pinpad(), 7) << "the file beside the library";
  test::SetEnv("CLISITEF_SIM_SCENARIO", (dir / "named.json").string());
  EXPECT_EQ(beside.pinpad(), 7) << "the scenario is read at configuration only";
  EXPECT_EQ(beside.Configure(), 0);
  EXPECT_EQ(beside.pinpad(), 8) << "the variable wins and configuration reloads";

  // The built-in scenario reports a pin pad and starts function 2 with a menu.
  ASSERT_EQ(UseDefaultScenario(), 0);
  EXPECT_EQ(Lib().pinpad(), 1);
  ASSERT_EQ(Lib().Start(2), 10000);
  EXPECT_EQ(Shown(Lib().Next()), "21:1:Magnetico/Chip;2:Digitado;") << "the built-in debit";
}

// `path` as the UTF-8 text the library reads from its environment variables.
std::string Utf8(const std::filesystem::path& path) {
  // u8string yields char8_t text; its bytes are copied unchanged into a std::string.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Store folders are named like the log folder "Março-2025": the scenario and the journal are
// read and written under such names on both platforms.
TEST(SimScenarioLookup, ScenarioAndJournalInAFolderWithANonAsciiName) {
  // The u8 literal makes the ç UTF-8 whatever the source and system code pages are.
  const std::filesystem::path dir = TestDir() / std::filesystem::path(u8"Março-2025");
  std::filesystem::create_directories(dir);
  WriteFile(dir / "scenario.json", R"({"pinpad": 5})");
  // Both variables carry UTF-8 paths built from the path by Utf8.
  test::SetEnv("CLISITEF_SIM_SCENARIO", Utf8(dir / "scenario.json"));
  test::SetEnv("CLISITEF_SIM_JOURNAL", Utf8(dir / "journal.jsonl"));
  EXPECT_EQ(Lib().Configure(), 0);
  // The journal variable is dropped right after Configure, so the pin pad check below is not
  // journaled.
  test::UnsetEnv("CLISITEF_SIM_JOURNAL");
  EXPECT_EQ(Lib().pinpad(), 5);
  std::ifstream journal(dir / "journal.jsonl");
  const std::string text{std::istreambuf_iterator<char>(journal), {}};
  EXPECT_NE(text.find(R"("fn":"ConfiguraIntSiTefInterativoEx")"), std::string::npos) << text;
}

// Parses the journal one JSON document per line; a line that fails to parse fails the test but is
// still kept.
std::vector<rapidjson::Document> ReadJournal(const std::filesystem::path& path) {
  std::vector<rapidjson::Document> entries;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    entries.emplace_back().Parse(line.c_str());
    EXPECT_FALSE(entries.back().HasParseError()) << line;
  }
  return entries;
}

// Member names in the order the object holds them, so comparing the vectors also checks the order
// of keys.
std::vector<std::string> Keys(const rapidjson::Value& entry) {
  std::vector<std::string> keys;
  for (const auto& m : entry.GetObject()) keys.push_back(m.name.GetString());
  return keys;
}

// Finalising waits finalize_delay_ms, 300 ms, before the dialogue stops being pending and before
// its journal line is written, and the call returns only after that.
TEST(SimJournal, FinalizeDelayComesBeforeTheSettlementAndItsJournalLine) {
  const std::filesystem::path journal = TestDir() / "journal.jsonl";
  ASSERT_EQ(UseScenario(R"({"finalize_delay_ms": 300,
      "functions": {"1": {"steps": [{"cmd": 3}]}}})"),
            0);
  const char* date = "20300201";  // a day no other test uses
  ASSERT_EQ(Lib().Start(1, "1,00", "F1", date), 10000);
  while (Lib().Next().status == 10000) {
  }
  ASSERT_EQ(Lib().pending(date, "F1"), 1);
  // Journaling starts after the dialogue ran, so only the calls below reach the file.
  test::SetEnv("CLISITEF_SIM_JOURNAL", journal.string());
  const auto has_finalize_line = [&journal] {
    std::ifstream in(journal);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return text.find(R"("fn":"FinalizaTransacaoSiTefInterativo")") != std::string::npos;
  };

  using Clock = std::chrono::steady_clock;
  const Clock::time_point called = Clock::now();
  std::optional<Clock::duration> call_took;
  // The finalise call runs on its own thread so that this one can poll while it waits.
  std::thread finalizing([&] {
    Lib().finalize(1, "F1", date, "120000");
    call_took = Clock::now() - called;
  });
  // Watches the other thread's call: the dialogue stays pending and the line stays out until
  // the delay is over.
  std::optional<Clock::duration> settled_after;
  std::optional<Clock::duration> line_after;
  const Clock::time_point deadline = called + std::chrono::seconds(10);
  // Polls every 2 ms until both events are seen or ten seconds pass; the pending calls made here
  // are journaled too, so the check looks for the finalise name only.
  while ((!settled_after || !line_after) && Clock::now() < deadline) {
    if (!settled_after && Lib().pending(date, "F1") == 0) settled_after = Clock::now() - called;
    if (!line_after && has_finalize_line()) line_after = Clock::now() - called;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  finalizing.join();
  test::UnsetEnv("CLISITEF_SIM_JOURNAL");
  // call_took is written by the other thread and read only after join.
  ASSERT_TRUE(settled_after && line_after && call_took);
  EXPECT_GE(*settled_after, std::chrono::milliseconds(300));
  EXPECT_GE(*line_after, std::chrono::milliseconds(300));
  EXPECT_GE(*call_took, std::chrono::milliseconds(300));
}

// Each entry point call adds one JSON line with its arguments under fixed keys in a fixed order,
// the 1252 texts turned into UTF-8.
TEST(SimJournal, OneUtf8LinePerCallWithTheArguments) {
  const std::filesystem::path journal = TestDir() / "journal.jsonl";
  ASSERT_EQ(UseScenario(R"({"functions": {"3": {"steps": [
      {"cmd": 21, "text": "1:A;2:B;"}, {"cmd": 0, "field": 133, "text": "{nsu}"}]}}})"),
            0);
  test::SetEnv("CLISITEF_SIM_JOURNAL", journal.string());
  // Nine calls are journaled: configure, start, three continues, finalize, pin pad message,
  // pending and pin pad.
  ASSERT_EQ(Lib().configure("10.0.0.1", "00000001", "SE000042", 0, "[a;b];"), 0);
  ASSERT_EQ(Lib().start(3, "10,00", "555", "20250310", "101112", "Jo\xe3o", "[10];"), 10000);
  Lib().Next();
  // The answer holds 1252 bytes, a newline and quotes; the journal escapes them and stores UTF-8,
  // which parses back as "Ação\n\"2\"".
  Lib().Next(0, "A\xe7\xe3o\n\"2\"");
  Lib().Next();
  Lib().finalize(1, "555", "20250310", "101500");
  Lib().pinpad_message("Ol\xe1");
  Lib().pending("20250310", nullptr);
  Lib().pinpad();
  test::UnsetEnv("CLISITEF_SIM_JOURNAL");
  Lib().pinpad();

  const std::vector<rapidjson::Document> entries = ReadJournal(journal);
  ASSERT_EQ(entries.size(), 9u) << "nothing is written once the variable is unset";
  using Keys_ = std::vector<std::string>;
  EXPECT_EQ(Keys(entries[0]), (Keys_{"fn", "ip", "store", "terminal", "params"}));
  EXPECT_STREQ(entries[0]["fn"].GetString(), "ConfiguraIntSiTefInterativoEx");
  EXPECT_STREQ(entries[0]["terminal"].GetString(), "SE000042");
  EXPECT_STREQ(entries[0]["params"].GetString(), "[a;b];");
  EXPECT_EQ(Keys(entries[1]), (Keys_{"fn", "function", "value", "document", "date", "time",
                                     "operator", "restrictions"}));
  EXPECT_EQ(entries[1]["function"].GetInt(), 3);
  EXPECT_STREQ(entries[1]["operator"].GetString(), "João");
  EXPECT_STREQ(entries[1]["restrictions"].GetString(), "[10];");
  // A continue line holds the code and answer sent and the status, command and field returned.
  EXPECT_EQ(Keys(entries[2]), (Keys_{"fn", "continua", "answer", "status", "cmd", "field"}));
  EXPECT_EQ(entries[2]["cmd"].GetInt(), 21);
  EXPECT_EQ(entries[2]["status"].GetInt(), 10000);
  EXPECT_STREQ(entries[3]["answer"].GetString(), "Ação\n\"2\"");
  EXPECT_EQ(entries[3]["field"].GetInt(), 133);
  EXPECT_EQ(entries[4]["status"].GetInt(), 0);
  EXPECT_EQ(Keys(entries[5]), (Keys_{"fn", "confirm", "document", "date", "time"}));
  EXPECT_EQ(entries[5]["confirm"].GetInt(), 1);
  EXPECT_EQ(Keys(entries[6]), (Keys_{"fn", "message"}));
  EXPECT_STREQ(entries[6]["message"].GetString(), "Olá");
  EXPECT_EQ(Keys(entries[7]), (Keys_{"fn", "date", "document"}));
  // A null document is written as JSON null.
  EXPECT_TRUE(entries[7]["document"].IsNull());
  // An entry point without arguments logs only its name.
  EXPECT_EQ(Keys(entries[8]), (Keys_{"fn"}));
  EXPECT_STREQ(entries[8]["fn"].GetString(), "VerificaPresencaPinPad");
}

}  // namespace
}  // namespace kestrom::sim_test
