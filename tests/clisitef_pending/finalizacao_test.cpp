// Finalising one CliSiTef transaction: the host's print answer decides between confirming and
// undoing, and the library is told through FinalizaTransacaoSiTefInterativo.
#include <gtest/gtest.h>

#include <string>

#include "clisitef/zu_clisitef_clisitef.h"
#include "clisitef_pending/pendentes_fixture.h"

namespace kestrom::pendentes_test {
namespace {

constexpr char kNaoEfetuada[] = "Msg opmOK Transação \"TEF\" não efetuada.";

TEST_F(PendentesTest, PrintAnswerDecidesWhatTheLibraryIsTold) {
  const struct {
    const char* nome;
    bool confirma;
    int32_t retorno_impressao;  // -1: the host leaves it
    const char* contado;
    bool mensagem;
  } casos[] = {
      {"host leaves -1", true, -1, "confirm 1 36000", false},
      {"print failed", true, 0, "confirm 0 36000", true},
      // An undo is not printed, so the host's answer cannot turn it into a confirmation.
      {"undo while the host would print", false, 1, "confirm 0 36000", true},
  };
  host_.Inicializar();
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    host_.calls.clear();
    host_.ClearJournal();
    Preencher(RespDoGP(), Aprovacao{});
    host_.script.returns["OnComandaImpressao"] = {caso.retorno_impressao};
    EXPECT_TRUE(zu().ConfirmarTransacao(caso.confirma, "36000"));
    EXPECT_EQ(Finalizacoes(), std::vector<std::string>{caso.contado});
    std::vector<std::string> esperado;
    if (caso.confirma) {
      ASSERT_EQ(host_.Calls("OnComandaImpressao").size(), 1u);
      EXPECT_FALSE(host_.Calls("OnComandaImpressao")[0].flag);
      EXPECT_EQ(test::ValorDoConteudo(host_.Calls("OnComandaImpressao")[0].responses[0], 133, 0),
                "000123");
      esperado.push_back("Impressao");
    }
    if (caso.mensagem) esperado.push_back(kNaoEfetuada);
    EXPECT_EQ(Roteiro(), esperado);
  }
  const std::string log = host_.Log();
  EXPECT_NE(log.find(Utf8ToAnsi("*** FinalizaTransacaoSiTefInterativo -> Confirmação: SIM "
                                "Documento: 36000 Data: ")),
            std::string::npos);
  EXPECT_NE(log.find(Utf8ToAnsi("Cancelamento: SIM Documento: 36000")), std::string::npos);
  EXPECT_NE(log.find(" - 36000\r\n"), std::string::npos) << "the undone document on a line";
}

TEST_F(PendentesTest, WithoutReceiptTheLibraryIsNotCalled) {
  host_.Inicializar();
  Aprovacao sem_comprovante;
  sem_comprovante.via1 = sem_comprovante.via2 = "";
  Preencher(RespDoGP(), sem_comprovante);
  ASSERT_FALSE(RespDoGP().MsgImpressao());
  EXPECT_TRUE(zu().ConfirmarTransacao(true, "36000"));
  EXPECT_TRUE(zu().ConfirmarTransacao(false, "36000"));
  EXPECT_TRUE(Finalizacoes().empty());
  EXPECT_EQ(Roteiro(), std::vector<std::string>{kNaoEfetuada});
}

TEST_F(PendentesTest, WithoutTheLibraryConfirmationReportsFalse) {
  zu().SetGPAtual(TZuCliSiTefTipo::gpCliSiTef);
  Preencher(RespDoGP(), Aprovacao{});
  EXPECT_FALSE(zu().ConfirmarTransacao(true, "36000"));
  EXPECT_EQ(host_.Calls("OnComandaImpressao").size(), 1u);
}

TEST_F(PendentesTest, EmptiesThePresetAnswers) {
  host_.Inicializar();
  host_.Tef().Respostas() = {"146=10,00", "147=10,00"};
  EXPECT_TRUE(zu().ConfirmarTransacao(true, "36000"));
  EXPECT_TRUE(host_.Tef().Respostas().empty());
}

TEST_F(PendentesTest, LibraryCountOfPendingTransactions) {
  EXPECT_THROW(
      {
        try {
          host_.Tef().ObtemQuantidadeTransacoesPendentes(TDateTime::FromParts(2025, 3, 14), "1");
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Erro ao iniciar \"TEF\"");
          throw;
        }
      },
      Exception);
  host_.Inicializar();
  EXPECT_EQ(host_.Tef().ObtemQuantidadeTransacoesPendentes(TDateTime::FromParts(2025, 3, 14), "77"),
            0);
  const std::vector<JournalEntry> chamadas = host_.Journal("ObtemQuantidadeTransacoesPendentes");
  ASSERT_EQ(chamadas.size(), 1u);
  EXPECT_EQ(chamadas[0]["date"], "20250314");
  EXPECT_EQ(chamadas[0]["document"], "77");
}

}  // namespace
}  // namespace kestrom::pendentes_test
