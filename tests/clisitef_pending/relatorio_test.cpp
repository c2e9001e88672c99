// The receipt of an administrative operation: backed up, printed as a management report, then
// confirmed or undone with the library.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_pending/pendentes_fixture.h"

namespace kestrom::pendentes_test {
namespace {

// Each ADM call runs function 110. Its scenario returns field 133 with the NSU and fields 121 and
// 122 with two receipt texts; {nsu} and {document} are placeholders in the scenario.
class RelatorioTest : public PendentesTest {
 protected:
  void SetUp() override {
    PendentesTest::SetUp();
    host_.Scenario(R"({"functions": {"110": {"steps": [
        {"cmd": 0, "field": 133, "text": "{nsu}"},
        {"cmd": 0, "field": 121, "text": "ADM CLIENTE\nDOC {document}"},
        {"cmd": 0, "field": 122, "text": "ADM LOJA\nDOC {document}"}]}}})");
    host_.Inicializar();
    host_.calls.clear();
    // Captures the backup list at every print call, so a test can check that the backup already
    // exists while the report is printing.
    host_.on_call = [this](const HostCall& c) {
      if (c.callback == "OnComandaECFImprimeVia") backups_na_impressao_ = Backups();
    };
  }

  // The document number the library was given for the request.
  std::string Documento() const {
    // Takes the "document" field of the last IniciaFuncaoSiTefInterativo call in the journal.
    return host_.Journal("IniciaFuncaoSiTefInterativo").back()["document"];
  }

  std::vector<std::string> backups_na_impressao_;
};

TEST_F(RelatorioTest, PrintedReportIsConfirmedAndItsBackupDeleted) {
  EXPECT_TRUE(zu().ADM(TZuCliSiTefTipo::gpCliSiTef));
  // The management report prints both copies between opening and closing, with a line skip and a
  // highlight message between them. Impressao and the confirmation follow only after the report is
  // closed.
  EXPECT_EQ(Roteiro(), (std::vector<std::string>{
                           "ECF opeAbreGerencial",
                           "Via trGerencial 1",
                           "ECF opePulaLinhas",
                           "Msg opmDestaqueVia Destaque a 2ª Via",
                           "Via trGerencial 2",
                           "ECF opeFechaGerencial",
                           "Impressao",
                           "Confirmadas 1",
                       }));
  EXPECT_EQ(backups_na_impressao_, std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
  EXPECT_EQ(Finalizacoes(), std::vector<std::string>{"confirm 1 " + Documento()});
  EXPECT_TRUE(Backups().empty());
  EXPECT_EQ(pendentes().Count(), 0);
}

TEST_F(RelatorioTest, RetriedReportIsPrintedAgain) {
  // The first print call returns 0, which counts as a failure, and the user answers yes to
  // printing again. That gives three print calls in all, with a single confirmation at the end.
  host_.script.returns["OnComandaECFImprimeVia"] = {0};
  host_.script.yes_no = {mrYes};
  EXPECT_TRUE(zu().ADM(TZuCliSiTefTipo::gpCliSiTef));
  EXPECT_EQ(host_.Calls("OnComandaECFImprimeVia").size(), 3u);
  EXPECT_EQ(Finalizacoes(), std::vector<std::string>{"confirm 1 " + Documento()});
  EXPECT_TRUE(Backups().empty());
}

// A failed print answered with no throws EZuCliSiTefECF. The library is still told, with "confirm
// 0", and the backup is deleted as well.
TEST_F(RelatorioTest, ReportThatFailsIsUndone) {
  host_.script.returns["OnComandaECFImprimeVia"] = {0};
  host_.script.yes_no = {mrNo};
  try {
    zu().ADM(TZuCliSiTefTipo::gpCliSiTef);
    FAIL() << "a failed report was accepted";
  } catch (const EZuCliSiTefECF& e) {
    EXPECT_STREQ(e.what(), "Impressão de Relatório Falhou");
  }
  EXPECT_EQ(Roteiro(), (std::vector<std::string>{
                           "ECF opeAbreGerencial",
                           "Via trGerencial 1",
                           "Msg opmYesNo Impressora não responde\r\nDeseja imprimir novamente ?",
                           "Msg opmOK Transação \"TEF\" não efetuada.",
                       }));
  EXPECT_EQ(Finalizacoes(), std::vector<std::string>{"confirm 0 " + Documento()});
  EXPECT_TRUE(Backups().empty());
  EXPECT_EQ(pendentes().Count(), 0);
}

TEST_F(RelatorioTest, BackupThatCannotBeDeletedIsLeftAfterAFewAttempts) {
  std::unique_ptr<test::UndeletableFile> imutavel;
  // Makes backup 1 undeletable at the first print call, when it already exists, so the deletion
  // after confirming must fail.
  host_.on_call = [&](const HostCall& c) {
    if (c.callback == "OnComandaECFImprimeVia" && !imutavel) {
      imutavel = std::make_unique<test::UndeletableFile>(Backup(1));
    }
  };
  EXPECT_TRUE(zu().ADM(TZuCliSiTefTipo::gpCliSiTef));
  // Ok() false means this file system could not protect the file, so the expectations below would
  // not hold.
  if (!imutavel->Ok()) GTEST_SKIP() << "the file system cannot keep a file from being deleted";
  EXPECT_EQ(Backups(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
  // Each deletion attempt is preceded by its own confirmation. After three attempts the file is
  // left in place and logged.
  EXPECT_EQ(Finalizacoes().size(), 3u) << "one confirmation per attempt";
  EXPECT_NE(host_.Log().find(Utf8ToAnsi("CliSiTef ImprimirRelatorio: arquivo de backup não "
                                        "apagado após 3 tentativas: " +
                                        Backup(1))),
            std::string::npos);
}

// Field 56 set to "1", together with a reprint receipt, yields one printed copy and no
// finalisation, no Impressao callback and no backup. Reconfigurar runs after the scenario change.
TEST_F(RelatorioTest, ReprintIsNotFinalisedAgain) {
  host_.Scenario(R"({"functions": {"110": {"steps": [
      {"cmd": 0, "field": 56, "text": "1"},
      {"cmd": 0, "field": 121, "text": "*** REIMPRESSAO ***"}]}}})");
  host_.Reconfigurar();
  EXPECT_TRUE(zu().ADM(TZuCliSiTefTipo::gpCliSiTef));
  EXPECT_EQ(host_.Calls("OnComandaECFImprimeVia").size(), 1u);
  EXPECT_TRUE(Finalizacoes().empty());
  EXPECT_TRUE(host_.Calls("OnComandaImpressao").empty());
  EXPECT_TRUE(Backups().empty());
}

}  // namespace
}  // namespace kestrom::pendentes_test
