// What follows an approved dialogue: backups, the pending list, the fiscal printer, printing and
// the confirmation or undo the library is told.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_resp.h"
#include "clisitef_dialogue/dialogo_fixture.h"

// Table rows and scripted answers name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kestrom::dialogue_test {
namespace {

using test::ValorDoConteudo;

// An approval with both receipt copies.
constexpr char kAprovacao[] = R"([{"cmd": 0, "field": 133, "text": "{nsu}"},
    {"cmd": 0, "field": 121, "text": "VIA CLIENTE\nVALOR {value}"},
    {"cmd": 0, "field": 122, "text": "VIA LOJA\nVALOR {value}"}])";

// Reads what the post-processing leaves behind after a request: the library's finalisation
// journal, the .tef files in the host's backup folder and the document of the latest start.
class PosProcessamentoTest : public DialogoTest {
 protected:
  // The confirm flags of the library's finalisations, in call order.
  std::vector<int64_t> Finalizacoes() const {
    std::vector<int64_t> confirmacoes;
    for (const JournalEntry& e : host_.Journal("FinalizaTransacaoSiTefInterativo")) {
      confirmacoes.push_back(e.Int("confirm"));
    }
    return confirmacoes;
  }
  // Counts only files ending in .tef, so other files in the backup folder never change the result;
  // 0 means no backup is left.
  size_t Backups() const {
    size_t n = 0;
    for (const auto& arquivo : std::filesystem::directory_iterator(host_.BackupDir())) {
      n += arquivo.path().extension() == ".tef";
    }
    return n;
  }
  // Takes the last IniciaFuncaoSiTefInterativo entry, so at least one start must be in the
  // journal: back() on an empty vector is undefined.
  std::string DocumentoEnviado() const {
    return host_.Journal("IniciaFuncaoSiTefInterativo").back()["document"];
  }
};

// A start that answers 0 at once never reaches ContinuaFuncaoSiTefInterativo, yet the response is
// still reported as confirmed. It carries the CRT header and the payment index "01" that the
// fixture's CRT passes.
TEST_F(PosProcessamentoTest, PaymentStartedWithStatusZeroIsBackedUpAndConfirmed) {
  InicioImediato(0);
  EXPECT_TRUE(CRT(25));
  EXPECT_TRUE(host_.Journal("ContinuaFuncaoSiTefInterativo").empty());
  const std::vector<HostCall> confirmadas = host_.Calls("OnDepoisConfirmarTransacoes");
  ASSERT_EQ(confirmadas.size(), 1u);
  ASSERT_EQ(confirmadas[0].responses.size(), 1u);
  EXPECT_EQ(ValorDoConteudo(confirmadas[0].responses[0], 899, 100), "CRT");
  EXPECT_EQ(ValorDoConteudo(confirmadas[0].responses[0], 899, 2), "01");
  // No receipt: the library has nothing to be told.
  EXPECT_EQ(Finalizacoes(), std::vector<int64_t>{});
  // Nothing is backed up or left pending for this payment.
  EXPECT_EQ(Backups(), 0u);
  EXPECT_EQ(host_.Zu().RespostasPendentes().Count(), 0);
}

// With 100,00 to pay, the 25,00 payment stays pending with its backup. The 75,00 one brings the
// total to 100,00, and only then are both finalised with confirm 1 and reported together.
TEST_F(PosProcessamentoTest, PaymentWaitsUntilNothingIsLeftToPay) {
  Dialogo(kAprovacao);
  host_.Zu().RespostasPendentes().SetValorTotalAPagar(Currency::FromDouble(100));
  EXPECT_TRUE(CRT(25));
  EXPECT_EQ(host_.Zu().RespostasPendentes().Count(), 1);
  EXPECT_TRUE(std::filesystem::exists(host_.BackupDir() + "/ZuCliSiTef_CliSiTef_001.tef"));
  EXPECT_EQ(Finalizacoes(), std::vector<int64_t>{});

  EXPECT_TRUE(CRT(75));
  EXPECT_EQ(Finalizacoes(), (std::vector<int64_t>{1, 1}));
  const std::vector<HostCall> confirmadas = host_.Calls("OnDepoisConfirmarTransacoes");
  ASSERT_EQ(confirmadas.size(), 1u);
  EXPECT_EQ(confirmadas[0].responses.size(), 2u);
  // Four printings: two payments, each with the two copies the approval script sends in fields 121
  // and 122.
  EXPECT_EQ(host_.Calls("OnComandaECFImprimeVia").size(), 4u);
  EXPECT_EQ(Backups(), 0u);
  EXPECT_EQ(host_.Zu().RespostasPendentes().Count(), 0);
}

// Each row scripts the returns of OnComandaECFPagamento and the answers to the yes/no question
// raised when a return is 0. A retry that succeeds confirms the payment; giving up cancels the
// coupon and finalises with 0.
TEST_F(PosProcessamentoTest, PaymentRegisteredOnTheFiscalPrinter) {
  struct Caso {
    const char* nome;
    std::deque<int32_t> retornos_pagamento;
    std::deque<TModalResult> respostas;
    size_t pagamentos;
    std::vector<int64_t> finalizacoes;
    bool confirmada;
  };
  const Caso casos[] = {
      {"registrado", {1}, {}, 1, {1}, true},
      {"falha_e_nova_tentativa", {0, 1}, {mrYes}, 2, {1}, true},
      {"falha_e_desistencia", {0}, {mrNo}, 1, {0}, false},
  };
  Dialogo(kAprovacao);
  host_.Zu().SetAutoEfetuarPagamento(true);
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Each case starts with empty call and journal records, so the counts below are its own.
    host_.calls.clear();
    host_.ClearJournal();
    host_.script.returns["OnComandaECFPagamento"] = caso.retornos_pagamento;
    host_.script.yes_no = caso.respostas;

    EXPECT_TRUE(CRT(25));

    const std::vector<HostCall> pagamentos = host_.Calls("OnComandaECFPagamento");
    ASSERT_EQ(pagamentos.size(), caso.pagamentos);
    EXPECT_EQ(pagamentos[0].text, "01");
    EXPECT_EQ(pagamentos[0].value, Currency::FromDouble(25));
    EXPECT_EQ(Finalizacoes(), caso.finalizacoes);
    if (caso.confirmada) {
      const std::vector<HostCall> confirmadas = host_.Calls("OnDepoisConfirmarTransacoes");
      ASSERT_EQ(confirmadas.size(), 1u);
      // The payment's order on the printer: the pending count, plus one.
      EXPECT_EQ(ValorDoConteudo(confirmadas[0].responses[0], 899, 3), "2");
    } else {
      // After giving up, the only fiscal-printer command is the coupon cancellation, and the undo
      // is reported once.
      std::vector<std::string> comandos;
      for (const HostCall& c : host_.Calls("OnComandaECF")) comandos.push_back(c.operation);
      EXPECT_EQ(comandos, std::vector<std::string>{"opeCancelaCupom"});
      EXPECT_EQ(host_.Calls("OnDepoisCancelarTransacoes").size(), 1u);
    }
    EXPECT_EQ(host_.Zu().RespostasPendentes().Count(), 0);
    EXPECT_EQ(Backups(), 0u);
  }
}

TEST_F(PosProcessamentoTest, ReprintAndReturnReportedByTheDialogueReachTheFinalisation) {
  struct Caso {
    const char* nome;
    const char* campo;  // a step reporting one more field, or empty
    bool pagamento;     // CRT, else ADM
    std::vector<int64_t> finalizacoes;
    bool cancelado;  // the Cancelado argument of OnComandaImpressao
    bool aviso;      // "Favor reter o Cupom" shown
  };
  const Caso casos[] = {
      {"relatorio", "", false, {1}, false, false},
      {"reimpressao", R"({"cmd": 0, "field": 56, "text": "1"},)", false, {}, false, false},
      {"pagamento", "", true, {1}, false, false},
      {"devolucao", R"({"cmd": 0, "field": 110, "text": "1"},)", true, {1}, true, true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // substr(1) drops the leading [ of kAprovacao, so a row's step becomes the first element of
    // the array, e.g. field 56 gives [{"cmd": 0, "field": 56, "text": "1"}, {"cmd": 0, "field":
    // 133, ...}]. An empty campo leaves the approval unchanged.
    Dialogo(std::string("[") + caso.campo + std::string(kAprovacao).substr(1));
    host_.calls.clear();
    host_.ClearJournal();

    EXPECT_TRUE(caso.pagamento ? CRT(25) : ADM());

    EXPECT_EQ(Finalizacoes(), caso.finalizacoes);
    const std::vector<HostCall> impressoes = host_.Calls("OnComandaImpressao");
    // Printing follows finalisation: none for the reprint row, one for each other row.
    ASSERT_EQ(impressoes.size(), caso.finalizacoes.size());
    if (!impressoes.empty()) {
      EXPECT_EQ(impressoes[0].flag, caso.cancelado);
    }
    bool aviso = false;
    for (const HostCall& c : host_.Calls("OnExibeMsg")) {
      aviso |= c.text == "Transação efetuada com sucesso.\r\nFavor reter o Cupom";
    }
    EXPECT_EQ(aviso, caso.aviso);
    // Every row, the reprint included, reports the confirmation once and leaves no backup.
    EXPECT_EQ(host_.Calls("OnDepoisConfirmarTransacoes").size(), 1u);
    EXPECT_EQ(Backups(), 0u);
  }
}

// With automatic coupon finalisation off, CRT leaves the library unfinalised. CNF and NCN then
// finalise with confirm 1 or 0 and the document of the start, without starting a new function.
TEST_F(PosProcessamentoTest, ConfirmAndUndoFinaliseTheDocumentWithoutADialogue) {
  Dialogo(kAprovacao);
  host_.Zu().SetAutoFinalizarCupom(false);
  for (const bool confirma : {true, false}) {
    SCOPED_TRACE(confirma ? "CNF" : "NCN");
    host_.ClearJournal();
    host_.calls.clear();
    ASSERT_TRUE(CRT(25));
    ASSERT_EQ(Finalizacoes(), std::vector<int64_t>{});
    // Kept before the journal is cleared, since DocumentoEnviado reads it from the journal.
    const std::string documento = DocumentoEnviado();
    host_.ClearJournal();

    if (confirma) {
      host_.Zu().CNF("REDE", "000001", "", documento);
    } else {
      host_.Zu().NCN("REDE", "000001", "", Reais(25), documento);
    }

    EXPECT_TRUE(host_.Journal("IniciaFuncaoSiTefInterativo").empty());
    const std::vector<JournalEntry> finalizacoes =
        host_.Journal("FinalizaTransacaoSiTefInterativo");
    ASSERT_EQ(finalizacoes.size(), 1u);
    EXPECT_EQ(finalizacoes[0].Int("confirm"), confirma ? 1 : 0);
    EXPECT_EQ(finalizacoes[0]["document"], documento);
    // The finalisation ends the request.
    EXPECT_THROW(host_.Tef().VerificarIniciouRequisicao(), EZuCliSiTefErro);
    // Cancels whatever is still pending at the end of each round, before the next round's CRT.
    host_.Zu().CancelarTransacoesPendentes();
  }
}

}  // namespace
}  // namespace kestrom::dialogue_test
