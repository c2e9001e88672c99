// Payments through CRT: the backup file of each approval, its printing and confirmation, and the
// checks made before the library is involved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_clisitef.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_pending/pendentes_fixture.h"

namespace kestrom::pendentes_test {
namespace {

constexpr int32_t kCredito = 3;

class PagamentoTest : public PendentesTest {
 protected:
  void SetUp() override {
    PendentesTest::SetUp();
    host_.Scenario(R"({"functions": {"3": {"steps": [
        {"cmd": 0, "field": 133, "text": "{nsu}"},
        {"cmd": 0, "field": 121, "text": "VIA CLIENTE\nVALOR {value}"},
        {"cmd": 0, "field": 122, "text": "VIA LOJA\nVALOR {value}"}]}}})");
    host_.Tef().SetOperacaoCRT(kCredito);
    host_.on_call = [this](const HostCall& c) {
      if (c.callback == "OnComandaECFImprimeVia" && c.field == 1) {
        backups_na_impressao_.push_back(Backups());
      }
    };
  }

  // A new sale of `total` paid by card, as the host starts one.
  void NovaVenda(double total) {
    pendentes().Clear();
    pendentes().SetValorTotalAPagar(Reais(total));
    pendentes().SetValorDinheiro(Currency());
  }
  bool CRT(double valor) { return zu().CRT(Reais(valor), "01", "", 0, "", "", "", ""); }
  std::vector<std::string> Documentos() const {
    std::vector<std::string> documentos;
    for (const JournalEntry& e : host_.Journal("IniciaFuncaoSiTefInterativo")) {
      documentos.push_back(e["document"]);
    }
    return documentos;
  }

  std::vector<std::vector<std::string>> backups_na_impressao_;
};

TEST_F(PagamentoTest, EachApprovalTakesTheFirstFreeBackupName) {
  host_.Inicializar();
  NovaVenda(100);
  ASSERT_TRUE(CRT(50));
  EXPECT_EQ(Backups(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
  const std::string backup = LerArquivo(Backup(1));
  EXPECT_EQ(backup, pendentes()[0].Conteudo().Texto()) << "the whole response";
  EXPECT_NE(backup.find("899-100 = CRT\r\n"), std::string::npos);
  EXPECT_EQ(pendentes()[0].ArqBackup(), Backup(1));

  ASSERT_TRUE(CRT(50));
  NovaVenda(30);
  ASSERT_TRUE(CRT(30));

  EXPECT_EQ(backups_na_impressao_,
            (std::vector<std::vector<std::string>>{
                {"ZuCliSiTef_CliSiTef_001.tef", "ZuCliSiTef_CliSiTef_002.tef"},
                {"ZuCliSiTef_CliSiTef_001.tef", "ZuCliSiTef_CliSiTef_002.tef"},
                {"ZuCliSiTef_CliSiTef_001.tef"},
            }));
  const std::vector<std::string> documentos = Documentos();
  ASSERT_EQ(documentos.size(), 3u);
  EXPECT_EQ(Finalizacoes(),
            (std::vector<std::string>{"confirm 1 " + documentos[0], "confirm 1 " + documentos[1],
                                      "confirm 1 " + documentos[2]}));
  EXPECT_TRUE(Backups().empty());
}

TEST_F(PagamentoTest, NoFreeBackupNameRefusesTheBackup) {
  host_.Inicializar();
  for (int numero = 1; numero <= 999; ++numero) std::ofstream(Backup(numero)) << numero;
  NovaVenda(50);
  try {
    CRT(50);
    FAIL() << "an approval without a backup was accepted";
  } catch (const EZuCliSiTefArquivo& e) {
    EXPECT_EQ(std::string(e.what()), "Não há nome livre para o backup da transação: " + Backup(1) +
                                         " a " + Backup(999) + " já existem");
  }
  EXPECT_EQ(LerArquivo(Backup(1)), "1");
  EXPECT_EQ(LerArquivo(Backup(999)), "999");
  EXPECT_EQ(pendentes().Count(), 0);
  EXPECT_TRUE(Finalizacoes().empty());
}

TEST_F(PagamentoTest, PrintReportedFailedByTheHostUndoes) {
  host_.Inicializar();
  host_.script.returns["OnComandaImpressao"] = {0};
  NovaVenda(50);
  ASSERT_TRUE(CRT(50));
  EXPECT_EQ(Finalizacoes(), std::vector<std::string>{"confirm 0 " + Documentos()[0]});
  EXPECT_EQ(host_.Calls("OnExibeMsg").back().text, "Transação \"TEF\" não efetuada.");
  EXPECT_TRUE(Backups().empty());
}

TEST_F(PagamentoTest, ValueRefusedBeforeTheLibraryIsInvolved) {
  host_.Inicializar();
  zu().SetTrocoMaximo(Reais(10));
  const struct {
    double valor;
    const char* erro;
  } casos[] = {
      {0.004, "Valor inválido"},
      {60.01, "Operação TEF permite Troco Máximo de R$ 10,00"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.erro);
    NovaVenda(50);
    try {
      CRT(caso.valor);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), caso.erro);
    }
  }
  EXPECT_TRUE(host_.Journal("IniciaFuncaoSiTefInterativo").empty());
  NovaVenda(50);
  EXPECT_TRUE(CRT(60));
}

TEST_F(PagamentoTest, PaymentAfterARecoveryIsConfirmedWithTheLibrary) {
  GravarBackup(1, Aprovacao{});
  host_.Inicializar();
  ASSERT_TRUE(zu().TransacaoConfirmada());
  host_.ClearJournal();

  NovaVenda(50);
  ASSERT_TRUE(CRT(50));
  EXPECT_FALSE(zu().TransacaoConfirmada());
  EXPECT_EQ(host_.Calls("OnComandaImpressao").size(), 1u);
  EXPECT_EQ(Finalizacoes(), std::vector<std::string>{"confirm 1 " + Documentos()[0]});
}

}  // namespace
}  // namespace kestrom::pendentes_test
