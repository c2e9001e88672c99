// The built-in scenario: each of its dialogues runs to its final status with scripted answers
// and reports the fields a host's result needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sim/sim_library.h"

namespace kestrom::sim_test {
namespace {

// What a host saw in one dialogue.
struct Outcome {
  // The final status: the Start result when it is not 10000, otherwise the first Next status other
  // than 10000; the tests expect 0 for an approval.
  int32_t status = 0;
  // Keyed by field code, so a field reported twice keeps only its last value.
  std::map<int32_t, std::string> fields;  // reported with command 0
  std::vector<std::string> prompts;       // "21:<menu>", "30:<field>", "34:<field>"
  std::vector<std::string> messages;      // commands 1 to 3
  int waits = 0;                          // command 23
  // Set only by a command 50 reply for field 584; it stays empty when the dialogue shows no such
  // code.
  std::string qr_code;                    // command 50, field 584
};

// Runs `function` of the built-in scenario for `value`, answering the menus in order and the
// fields by code; a prompt without a scripted answer fails the test.
Outcome RunDialogue(int32_t function, std::deque<std::string> menus,
                    const std::map<int32_t, std::string>& answers = {},
                    const std::string& value = "12,50", SimLibrary& lib = SimLibrary::Main()) {
  // A Start status other than 10000 ends the dialogue before any Next call, as function 7 does
  // with -3.
  Outcome out;
  out.status = lib.Start(function, value);
  if (out.status != 10000) return out;
  std::string answer;
  for (;;) {
    // The answer to the previous prompt goes out with this call and is then cleared, so a message,
    // a wait or a field report is followed by a call with an empty answer.
    const Reply r = lib.Next(0, answer);
    answer.clear();
    if (r.status != 10000) {
      out.status = r.status;
      return out;
    }
    if (r.cmd == 0) out.fields[r.field] = r.text;
    if (r.cmd == 23) ++out.waits;
    if (r.cmd >= 1 && r.cmd <= 3) out.messages.push_back(r.text);
    if (r.cmd == 50 && r.field == 584) out.qr_code = r.text;
    if (r.cmd == 21) {
      out.prompts.push_back("21:" + r.text);
      // Running out of scripted menus or fields records a failure and returns with the status
      // still at 10000, so the caller's status check fails as well.
      if (menus.empty()) {
        ADD_FAILURE() << "unexpected menu " << r.text;
        return out;
      }
      answer = menus.front();
      menus.pop_front();
    } else if (r.cmd == 30 || r.cmd == 34) {
      // Field prompts are recorded by command and code rather than by title, e.g. "34:146" for the
      // value a cancellation asks.
      out.prompts.push_back(std::to_string(r.cmd) + ":" + std::to_string(r.field));
      const auto it = answers.find(r.field);
      if (it == answers.end()) {
        ADD_FAILURE() << "unexpected field " << r.field << " " << r.text;
        return out;
      }
      answer = it->second;
    }
  }
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class DefaultScenario : public ::testing::Test {
 protected:
  // Each test starts from the built-in scenario with the state file in its own folder.
  void SetUp() override { ASSERT_EQ(UseDefaultScenario(), 0); }
};

// The answers that cancel the payment of 12,50 on 10/03/2025 with host NSU `nsu`.
std::map<int32_t, std::string> Cancel(const std::string& nsu, const std::string& value = "12,50",
                                      const std::string& date = "10032025") {
  // The answers are looked up by field code, so the order in which the dialogue asks for 146, 516
  // and 515 does not matter.
  return {{146, value}, {516, nsu}, {515, date}};
}

// The rows share one library state and run in order, so moving or removing a payment row shifts
// the host NSUs that the cancellation and reprint rows name.
TEST_F(DefaultScenario, EveryDialogueEndsApprovedWithTheAcquirerFields) {
  // The payments of the first rows take the NSUs 000001 to 000005; the cancellations cancel them.
  const std::map<int32_t, std::string> reprint = {{516, "9000001"}, {515, "10032025"}};
  struct Case {
    const char* name;
    int32_t function;
    std::deque<std::string> menus;
    std::map<int32_t, std::string> answers;
    std::map<int32_t, std::string> fields;      // exact values
    std::vector<std::string> receipt_contains;  // in both copies
    // The number of command 23 replies the dialogue is expected to send.
    int waits;
  };
  const Case cases[] = {
      {"debit",
       2,
       {"1"},
       {},
       {{100, "0100"},
        {102, "Debito a Vista"},
        {131, "00005"},
        {135, "483920"},
        {156, "REDE"},
        {2021, "546870******1234"}},
       {"VALOR APROVADO: R$ 12,50", "10/03/2025 14:30:15"},
       5},
      {"credit in one go",
       3,
       {"1", "1"},
       {},
       {{100, "0200"}, {102, "Credito a Vista"}, {135, "715204"}, {2021, "411111******1111"}},
       {"PARCELAS: 01", "Credito a Vista"},
       5},
      {"credit in store instalments",
       3,
       {"1", "2"},
       {{505, "03"}},
       {{100, "0202"}, {102, "Credito Parcelado Loja"}},
       {"PARCELAS: 03"},
       5},
      {"credit in issuer instalments",
       3,
       {"1", "3"},
       {{505, "10"}},
       {{100, "0203"}, {102, "Credito Parcelado Administradora"}},
       {"PARCELAS: 10"},
       5},
      {"PIX", 122, {}, {}, {{100, "9900"}, {107, "PIX"}, {156, "PIX"}}, {"VALOR", "R$ 12,50"}, 20},
      {"cancellation of a debit",
       200,
       {"1"},
       Cancel("9000001"),
       {{100, "0100"}, {102, "Cancelamento Debito"}, {2021, "546870******1234"}},
       {"NSU ORIGINAL: 9000001", "DATA ORIGINAL: 10032025", "VALOR CANCELADO: R$ 12,50"},
       3},
      {"cancellation of a credit",
       200,
       {"2"},
       Cancel("9000002"),
       {{100, "0200"}, {102, "Cancelamento Credito"}},
       {"NSU ORIGINAL: 9000002"},
       3},
      {"cancellation of a PIX",
       200,
       {"3"},
       Cancel("9000005"),
       {{100, "9900"}, {102, "Devolucao PIX"}},
       {"NSU ORIGINAL: 9000005"},
       0},
      {"administrative communication test", 110, {"1"}, {}, {}, {}, 0},
      {"administrative reprint", 110, {"2"}, {}, {{56, "1"}}, {"*** REIMPRESSAO ***"}, 0},
      {"administrative cancellation",
       110,
       {"3"},
       Cancel("9000003"),
       {{102, "Cancelamento de Venda"}},
       {"NSU ORIGINAL: 9000003"},
       3},
      {"reprint menu, last receipt", 112, {"1"}, {}, {{56, "1"}}, {"*** REIMPRESSAO ***"}, 0},
      {"reprint menu, given receipt",
       112,
       {"2"},
       reprint,
       {{56, "1"}},
       {"DOC 9000001  DATA 10032025"},
       0},
      {"reprint of a given receipt",
       113,
       {},
       reprint,
       {{56, "1"}},
       {"DOC 9000001  DATA 10032025"},
       0},
      {"reprint of the last receipt", 114, {}, {}, {{56, "1"}}, {"*** REIMPRESSAO ***"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // RunDialogue takes the menus by value, so each case hands over a copy and the table is left
    // unchanged.
    Outcome out = RunDialogue(c.function, c.menus, c.answers);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.waits, c.waits);
    for (const auto& [field, value] : c.fields) EXPECT_EQ(out.fields[field], value) << field;
    for (const std::string& part : c.receipt_contains) {
      EXPECT_TRUE(Contains(out.fields[121], part)) << part << " in\n" << out.fields[121];
      EXPECT_TRUE(Contains(out.fields[122], part)) << part << " in\n" << out.fields[122];
    }
    // A dialogue that reports field 56 is a reprint, and one that reports no fields is the
    // communication test; only the others are transactions that take a fresh NSU.
    const bool transaction = out.fields.count(56) == 0 && !out.fields.empty();
    if (transaction) {
      const std::string& nsu = out.fields[133];
      EXPECT_EQ(nsu.size(), 6u);
      // Field 134 is "9" followed by the six-digit NSU, e.g. 000001 gives 9000001; field 105 joins
      // the date 20250310 and the time 143015 that Start passes.
      EXPECT_EQ(out.fields[134], "9" + nsu);
      EXPECT_EQ(out.fields[105], "20250310143015");
      EXPECT_FALSE(out.fields[800].empty());
      EXPECT_TRUE(Contains(out.fields[121], "VIA CLIENTE"));
      EXPECT_TRUE(Contains(out.fields[122], "VIA ESTABELECIMENTO"));
      EXPECT_TRUE(Contains(out.fields[121], "DOC " + nsu));
    }
  }
}

TEST_F(DefaultScenario, CardPaymentsOpenWithTheMenusTheComponentAnswersItself) {
  // Menus "1" then "2" pick the first entry mode and the store instalments, so only field 505 is
  // asked; the prompts list both menus and that field in the order they came.
  const Outcome credit = RunDialogue(3, {"1", "2"}, {{505, "03"}});
  EXPECT_EQ(credit.prompts,
            (std::vector<std::string>{
                "21:1:Magnetico/Chip;2:Digitado;",
                "21:1:A Vista;2:Parcelado pelo Estabelecimento;3:Parcelado pela Administradora;",
                "30:505"}));
  // The cancellation asks for the value with command 34 and for the NSU and the date with command
  // 30, in that order.
  const Outcome cancellation =
      RunDialogue(200, {"2"}, {{146, "1,00"}, {516, "1"}, {515, "01012025"}});
  EXPECT_EQ(cancellation.prompts,
            (std::vector<std::string>{"21:1:Cancelamento de Cartao de Debito;2:Cancelamento de "
                                      "Cartao de Credito;3:Cancelamento de PIX;",
                                      "34:146", "30:516", "30:515"}));
}

TEST_F(DefaultScenario, PixShowsAQrCodeWithAValidChecksum) {
  const Outcome pix = RunDialogue(122, {});
  ASSERT_EQ(pix.status, 0);
  const std::string& qr = pix.qr_code;
  ASSERT_GT(qr.size(), 8u);
  // The payload starts with "000201" and ends with "6304" followed by four hex digits of its
  // checksum.
  EXPECT_EQ(qr.substr(0, 6), "000201");
  // CRC-16/CCITT-FALSE over everything up to and including "6304".
  uint16_t crc = 0xFFFF;
  // The sum covers everything but the last four characters, so the "6304" tag is part of it.
  for (const char c : qr.substr(0, qr.size() - 4)) {
    // Each byte enters the high byte of the register; each of the eight shifts applies 0x1021 when
    // the top bit was set.
    crc ^= static_cast<uint16_t>(static_cast<unsigned char>(c) << 8);
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  char hex[5];
  // %04X gives four upper-case digits with leading zeros, e.g. 0x0A3F becomes "0A3F".
  std::snprintf(hex, sizeof hex, "%04X", crc);
  EXPECT_EQ(qr.substr(qr.size() - 8), std::string("6304") + hex);
}

TEST_F(DefaultScenario, ReprintOfTheLastReceiptRepeatsTheLastPayment) {
  const Outcome debit = RunDialogue(2, {"1"});
  ASSERT_EQ(debit.status, 0);
  const Outcome reprint = RunDialogue(114, {});
  ASSERT_EQ(reprint.status, 0);
  // The reprint is the debit's receipt, byte for byte, with only the marker line added in front of
  // each copy.
  EXPECT_EQ(reprint.fields.at(121), "*** REIMPRESSAO ***\n" + debit.fields.at(121));
  EXPECT_EQ(reprint.fields.at(122), "*** REIMPRESSAO ***\n" + debit.fields.at(122));
}

TEST_F(DefaultScenario, UnknownFunctionIsAnInvalidModality) {
  EXPECT_EQ(RunDialogue(7, {}).status, -3);
}

bool AnyContains(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return Contains(text, part); });
}

// The cents of the value pick the outcome of a payment; declines report no NSU.
TEST_F(DefaultScenario, TestAmountsDeclineAskThePinTwiceOrTimeOut) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    int32_t function;
    std::deque<std::string> menus;
    std::string value;
    int32_t status;
    std::string message;  // shown on the way
    // A lower bound on the wall time, for the outcomes that wait before answering; zero for the
    // others.
    milliseconds at_least;
  };
  // "10" counts as 00 cents and "10,5" as 50 cents, so neither of them hits a test amount and both
  // are approved.
  const Case cases[] = {
      {"debit approved", 2, {"1"}, "10,00", 0, "Transacao aprovada", {}},
      {"no cents approved", 2, {"1"}, "10", 0, "Transacao aprovada", {}},
      {"one decimal: 50 cents", 2, {"1"}, "10,5", 0, "Transacao aprovada", {}},
      {"debit declined", 2, {"1"}, "10,05", 5, "05 - NEGADA PELO AUTORIZADOR", {}},
      {"insufficient funds", 2, {"1"}, "10,51", 51, "51 - SALDO INSUFICIENTE", {}},
      {"wrong PIN first", 2, {"1"}, "10,62", 0, "SENHA INCORRETA", {}},
      {"acquirer time-out",
       2,
       {"1"},
       "10,91",
       -5,
       "Sem resposta do autorizador",
       milliseconds(6000)},
      {"credit declined", 3, {"1", "1"}, "10,05", 5, "05 - NEGADA PELO AUTORIZADOR", {}},
      {"credit insufficient funds", 3, {"1", "1"}, "1.234,51", 51, "51 - SALDO INSUFICIENTE", {}},
      {"credit wrong PIN first", 3, {"1", "1"}, "10,62", 0, "SENHA INCORRETA", {}},
      {"PIX not paid", 122, {}, "10,05", 5, "QR Code expirado", milliseconds(5000)},
      {"PIX time-out", 122, {}, "10,91", -5, "Sem resposta do PSP", milliseconds(11000)},
      {"PIX ignores ,51", 122, {}, "10,51", 0, "Pagamento PIX recebido", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const Outcome out = RunDialogue(c.function, c.menus, {}, c.value);
    // Only a lower bound is checked, so a slow machine cannot fail on timing.
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.at_least);
    EXPECT_EQ(out.status, c.status);
    EXPECT_TRUE(AnyContains(out.messages, c.message)) << c.message;
    // Only approvals report NSU field 133; declines and time-outs report none.
    EXPECT_EQ(out.fields.count(133), c.status == 0 ? 1u : 0u);
  }
  // The wrong PIN: the PIN is asked, refused, asked again.
  const Outcome twice = RunDialogue(2, {"1"}, {}, "10,62");
  // The second and third messages are the two PIN requests, the second one naming the refusal.
  EXPECT_EQ(twice.messages[1], "MASTERCARD DEBITO - Digite a senha no PIN pad");
  EXPECT_EQ(twice.messages[2], "SENHA INCORRETA - Digite novamente a senha no PIN pad");
  // Seven waits in all, two more than the five of a plain approved debit.
  EXPECT_EQ(twice.waits, 3 + 2 + 2);
}

// A cancellation is approved once, and only for a payment approved here: by its host NSU or
// NSU (leading zeros aside), its date and its value.
TEST_F(DefaultScenario, CancellationOnlyOfAKnownPaymentAndOnlyOnce) {
  // The only payment approved in this test: 12,50 under host NSU 9000001, on the date 20250310
  // that Start passes.
  ASSERT_EQ(RunDialogue(2, {"1"}).fields.at(134), "9000001");  // 12,50 on 10/03/2025
  struct Case {
    const char* name;
    std::map<int32_t, std::string> answers;
    int32_t status;
    std::string message;
  };
  // The rows run in order: the approved row cancels the payment, so the last row finds it already
  // cancelled (94). "1" matches NSU 000001 and "12.5" matches 12,50.
  const Case cases[] = {
      {"unknown NSU", Cancel("9000002"), 25, "Transacao nao encontrada"},
      {"another date", Cancel("9000001", "12,50", "11032025"), 25, "Transacao nao encontrada"},
      {"another value", Cancel("9000001", "12,51"), 25, "Transacao nao encontrada"},
      {"by its NSU, value with a point", Cancel("1", "12.5"), 0, "cancelamento em andamento"},
      {"a second time", Cancel("9000001"), 94, "Transacao ja cancelada"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Menu "1" is the debit cancellation, which every row uses.
    const Outcome out = RunDialogue(200, {"1"}, c.answers);
    EXPECT_EQ(out.status, c.status);
    EXPECT_TRUE(AnyContains(out.messages, c.message)) << c.message;
  }
  // The administrative menu's cancellation checks the same way.
  EXPECT_EQ(RunDialogue(110, {"3"}, Cancel("9000001")).status, 94);
}

// Undoing a payment forgets it; undoing a cancellation makes the payment cancellable again.
TEST_F(DefaultScenario, UndoForgetsThePaymentOrRestoresTheCancelledOne) {
  SimLibrary& lib = SimLibrary::Main();
  ASSERT_EQ(RunDialogue(2, {"1"}).status, 0);
  // Finalizing with 0 undoes the debit just approved, so its cancellation no longer finds it (25).
  lib.finalize(0, "1234", "20250310", "143015");
  EXPECT_EQ(RunDialogue(200, {"1"}, Cancel("9000001")).status, 25);

  ASSERT_EQ(RunDialogue(2, {"1"}).status, 0);
  // Finalizing with 1 keeps the second payment, host NSU 9000002, which the next dialogue cancels.
  lib.finalize(1, "1234", "20250310", "143015");
  ASSERT_EQ(RunDialogue(200, {"1"}, Cancel("9000002")).status, 0);
  // Undoing the cancellation restores the payment, so cancelling 9000002 is approved a second
  // time.
  lib.finalize(0, "1234", "20250310", "143015");
  EXPECT_EQ(RunDialogue(200, {"1"}, Cancel("9000002")).status, 0);
}

// The state file carries the NSU and the payments to the next process (here another copy of the
// library): a restart neither starts the NSU over nor forgets what can be cancelled.
TEST_F(DefaultScenario, NsuAndPaymentsSurviveARestart) {
  // next_nsu 41 makes the first approval take NSU 000041.
  WriteFile(StatePath(), R"({"next_nsu": 41, "payments": []})");
  ASSERT_EQ(UseDefaultScenario(), 0);
  ASSERT_EQ(RunDialogue(2, {"1"}).fields.at(133), "000041");

  // A copy under another path loads as a second library with nothing in memory, so it can only
  // learn where the count stands from the state file.
  const std::filesystem::path copy = TestDir() / "restarted" / "CliSiTef32I.dll";
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(kLibraryPath, copy);
  SimLibrary restarted(copy.string());
  ASSERT_EQ(UseDefaultScenario(restarted), 0);
  // The copy goes on at 000042 after the main library's 000041, and it can cancel that earlier
  // payment, host NSU 9000041.
  EXPECT_EQ(RunDialogue(3, {"1", "1"}, {}, "12,50", restarted).fields.at(133), "000042");
  EXPECT_EQ(RunDialogue(200, {"1"}, Cancel("9000041"), "12,50", restarted).status, 0);

  // Only the state file is left: its temporary files were renamed over it.
  std::vector<std::string> files;
  // Only regular files are listed, so the "restarted" folder does not count.
  for (const auto& entry : std::filesystem::directory_iterator(TestDir())) {
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"CliSiTefSim.state"});
}

// A missing or damaged state file starts over at NSU 000001 with no payments, and the next
// approval writes a sound file again.
TEST_F(DefaultScenario, MissingOrDamagedStateStartsOver) {
  // Empty, truncated, not JSON, a string or negative next_nsu, a payment with missing members, and
  // an array at the root.
  const char* const damaged[] = {
      "",
      "{\"next_nsu\": 7, \"paym",
      "not JSON",
      R"({"next_nsu": "7", "payments": []})",
      R"({"next_nsu": -1, "payments": []})",
      R"({"next_nsu": 7, "payments": [{"nsu": 1}]})",
      R"([7])",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    WriteFile(StatePath(), text);
    // Configuring reads the state file again, so each damaged text is seen fresh.
    ASSERT_EQ(UseDefaultScenario(), 0);
    EXPECT_EQ(RunDialogue(2, {"1"}).fields.at(133), "000001");
    EXPECT_EQ(RunDialogue(200, {"1"}, Cancel("9000001")).status, 0);
    ASSERT_EQ(UseDefaultScenario(), 0);
    // The payment took 000001 and its cancellation 000002; reconfiguring reads back the file they
    // wrote, so the next payment is 000003, while an unwritten file would give 000001 again.
    EXPECT_EQ(RunDialogue(2, {"1"}).fields.at(133), "000003") << "the file was written again";
  }
  // With no file at all, the count also starts at 000001.
  std::filesystem::remove(StatePath());
  ASSERT_EQ(UseDefaultScenario(), 0);
  EXPECT_EQ(RunDialogue(2, {"1"}).fields.at(133), "000001");
}

// A state file that cannot be written (its folder is missing) does not make the NSU start over
// at the next configuration: the process keeps counting.
TEST_F(DefaultScenario, UnwritableStateKeepsTheNsuOfTheProcess) {
  // The "missing" folder is never created, so every write of the state file fails.
  test::SetEnv("CLISITEF_SIM_STATE", (TestDir() / "missing" / "CliSiTefSim.state").string());
  ASSERT_EQ(SimLibrary::Main().Configure(), 0);
  ASSERT_EQ(RunDialogue(2, {"1"}).fields.at(133), "000001");
  // Reconfiguring finds no file to read, yet the process keeps its count in memory: 000002, not
  // 000001, and that payment can still be cancelled by host NSU 9000002.
  ASSERT_EQ(SimLibrary::Main().Configure(), 0);
  EXPECT_EQ(RunDialogue(2, {"1"}).fields.at(133), "000002");
  EXPECT_EQ(RunDialogue(200, {"1"}, Cancel("9000002")).status, 0);
}

}  // namespace
}  // namespace kestrom::sim_test
