// The built-in scenario: each of its dialogues runs to its final status with scripted answers
// and reports the fields a host's result needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "sim/sim_library.h"

namespace kestrom::sim_test {
namespace {

// What a host saw in one dialogue.
struct Outcome {
  int32_t status = 0;
  std::map<int32_t, std::string> fields;  // reported with command 0
  std::vector<std::string> prompts;       // "21:<menu>", "30:<field>", "34:<field>"
  int waits = 0;                          // command 23
  std::string qr_code;                    // command 50, field 584
};

// Runs `function` of the built-in scenario, answering the menus in order and the fields by
// code; a prompt without a scripted answer fails the test.
Outcome RunDialogue(int32_t function, std::deque<std::string> menus,
                    const std::map<int32_t, std::string>& answers = {}) {
  SimLibrary& lib = SimLibrary::Main();
  Outcome out;
  out.status = lib.Start(function);
  if (out.status != 10000) return out;
  std::string answer;
  for (;;) {
    const Reply r = lib.Next(0, answer);
    answer.clear();
    if (r.status != 10000) {
      out.status = r.status;
      return out;
    }
    if (r.cmd == 0) out.fields[r.field] = r.text;
    if (r.cmd == 23) ++out.waits;
    if (r.cmd == 50 && r.field == 584) out.qr_code = r.text;
    if (r.cmd == 21) {
      out.prompts.push_back("21:" + r.text);
      if (menus.empty()) {
        ADD_FAILURE() << "unexpected menu " << r.text;
        return out;
      }
      answer = menus.front();
      menus.pop_front();
    } else if (r.cmd == 30 || r.cmd == 34) {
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
  void SetUp() override { ASSERT_EQ(UseDefaultScenario(), 0); }
};

TEST_F(DefaultScenario, EveryDialogueEndsApprovedWithTheAcquirerFields) {
  const std::map<int32_t, std::string> cancel = {
      {146, "12,50"}, {516, "9000001"}, {515, "10032025"}};
  const std::map<int32_t, std::string> reprint = {{516, "9000001"}, {515, "10032025"}};
  struct Case {
    const char* name;
    int32_t function;
    std::deque<std::string> menus;
    std::map<int32_t, std::string> answers;
    std::map<int32_t, std::string> fields;      // exact values
    std::vector<std::string> receipt_contains;  // in both copies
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
      {"PIX", 122, {}, {}, {{100, "9900"}, {107, "PIX"}, {156, "PIX"}}, {"VALOR", "R$ 12,50"}, 10},
      {"cancellation of a debit",
       200,
       {"1"},
       cancel,
       {{100, "0100"}, {102, "Cancelamento Debito"}, {2021, "546870******1234"}},
       {"NSU ORIGINAL: 9000001", "DATA ORIGINAL: 10032025", "VALOR CANCELADO: R$ 12,50"},
       3},
      {"cancellation of a credit",
       200,
       {"2"},
       cancel,
       {{100, "0200"}, {102, "Cancelamento Credito"}},
       {"NSU ORIGINAL: 9000001"},
       3},
      {"cancellation of a PIX",
       200,
       {"3"},
       cancel,
       {{100, "9900"}, {102, "Devolucao PIX"}},
       {"NSU ORIGINAL: 9000001"},
       0},
      {"administrative communication test", 110, {"1"}, {}, {}, {}, 0},
      {"administrative reprint", 110, {"2"}, {}, {{56, "1"}}, {"*** REIMPRESSAO ***"}, 0},
      {"administrative cancellation",
       110,
       {"3"},
       cancel,
       {{102, "Cancelamento de Venda"}},
       {"NSU ORIGINAL: 9000001"},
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
    Outcome out = RunDialogue(c.function, c.menus, c.answers);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.waits, c.waits);
    for (const auto& [field, value] : c.fields) EXPECT_EQ(out.fields[field], value) << field;
    for (const std::string& part : c.receipt_contains) {
      EXPECT_TRUE(Contains(out.fields[121], part)) << part << " in\n" << out.fields[121];
      EXPECT_TRUE(Contains(out.fields[122], part)) << part << " in\n" << out.fields[122];
    }
    const bool transaction = out.fields.count(56) == 0 && !out.fields.empty();
    if (transaction) {
      const std::string& nsu = out.fields[133];
      EXPECT_EQ(nsu.size(), 6u);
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
  const Outcome credit = RunDialogue(3, {"1", "2"}, {{505, "03"}});
  EXPECT_EQ(credit.prompts,
            (std::vector<std::string>{
                "21:1:Magnetico/Chip;2:Digitado;",
                "21:1:A Vista;2:Parcelado pelo Estabelecimento;3:Parcelado pela Administradora;",
                "30:505"}));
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
  EXPECT_EQ(qr.substr(0, 6), "000201");
  // CRC-16/CCITT-FALSE over everything up to and including "6304".
  uint16_t crc = 0xFFFF;
  for (const char c : qr.substr(0, qr.size() - 4)) {
    crc ^= static_cast<uint16_t>(static_cast<unsigned char>(c) << 8);
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  char hex[5];
  std::snprintf(hex, sizeof hex, "%04X", crc);
  EXPECT_EQ(qr.substr(qr.size() - 8), std::string("6304") + hex);
}

TEST_F(DefaultScenario, ReprintOfTheLastReceiptRepeatsTheLastPayment) {
  const Outcome debit = RunDialogue(2, {"1"});
  ASSERT_EQ(debit.status, 0);
  const Outcome reprint = RunDialogue(114, {});
  ASSERT_EQ(reprint.status, 0);
  EXPECT_EQ(reprint.fields.at(121), "*** REIMPRESSAO ***\n" + debit.fields.at(121));
  EXPECT_EQ(reprint.fields.at(122), "*** REIMPRESSAO ***\n" + debit.fields.at(122));
}

TEST_F(DefaultScenario, UnknownFunctionIsAnInvalidModality) {
  EXPECT_EQ(RunDialogue(7, {}).status, -3);
}

}  // namespace
}  // namespace kestrom::sim_test
