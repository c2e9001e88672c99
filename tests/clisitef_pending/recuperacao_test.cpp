// Backups left behind by a crash, taken up when the manager is initialised again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clisitef_pending/pendentes_fixture.h"
#include "clisitef_records/relogio_fixo.h"

namespace kestrom::pendentes_test {
namespace {

// The expected reprint message after recovery. nsus and documentos hold one value per recovered
// backup, each already ended by CRLF, in the order of the backups.
std::string Reimprimir(const std::string& nsus, const std::string& documentos) {
  return "Msg opmOK Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\nNSU: " + nsus +
         "\r\nNº Documento: " + documentos + "\r\n(Para Cielo utilizar os 6 últimos dígitos.)";
}

// Adds to the pending fixture a record of every response the host is handed after confirmations.
class RecuperacaoTest : public PendentesTest {
 protected:
  void SetUp() override {
    PendentesTest::SetUp();
    // What the host reads from the responses it is given: their decoded NSU and document.
    auto registra = zu().OnDepoisConfirmarTransacoes;
    // Replaces the handler with one that records each response as "NSU/document", adding "
    // pendente" when the response is still marked pending, and then passes the list on.
    zu().OnDepoisConfirmarTransacoes = [this, registra](TZuCliSiTefRespostasPendentes& lista) {
      for (int i = 0; i < lista.Count(); ++i) {
        relatados_.push_back(lista[i].NSU() + "/" + lista[i].DocumentoVinculado() +
                             (lista[i].Pendente() ? " pendente" : ""));
      }
      // Calling the previous handler keeps whatever the base fixture had attached to this event.
      registra(lista);
    };
  }

  // Accumulates across calls, so tests that loop clear it before each case.
  std::vector<std::string> relatados_;
};

TEST_F(RecuperacaoTest, BackupLeftBehindIsTakenUpAtTheNextInitialisation) {
  host_.Inicializar();
  EXPECT_TRUE(Roteiro().empty()) << "an empty backup folder reports nothing";
  EXPECT_FALSE(zu().TransacaoConfirmada());

  // Uninitialising first makes the next Inicializar a fresh start, which is when the backup folder
  // is scanned.
  zu().DesInicializar(TZuCliSiTefTipo::gpCliSiTef);
  Aprovacao a;
  a.documento = "41000";
  a.nsu = "000777";
  GravarBackup(1, a);
  host_.Inicializar();

  EXPECT_EQ(Roteiro(),
            (std::vector<std::string>{"Confirmadas 1", Reimprimir("000777\r\n", "41000\r\n")}));
  EXPECT_EQ(relatados_, std::vector<std::string>{"000777/41000 pendente"});
  // "confirm 1" is the confirming finalisation. The undo path in the report tests records "confirm
  // 0" instead.
  EXPECT_EQ(Finalizacoes(), std::vector<std::string>{"confirm 1 41000"})
      << "the library is told before the payment is reported approved";
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(zu().TransacaoConfirmada());
  EXPECT_EQ(pendentes().Count(), 0);

  // Until a new request, finalising calls neither the printing nor the library.
  host_.calls.clear();
  // The approval is filled in again for a document that recovery has already confirmed, so
  // finalising it must neither print nor call the library a second time.
  host_.ClearJournal();
  Preencher(RespDoGP(), a);
  EXPECT_TRUE(zu().ConfirmarTransacao(true, "41000"));
  EXPECT_TRUE(host_.Calls("OnComandaImpressao").empty());
  EXPECT_TRUE(Finalizacoes().empty());
}

TEST_F(RecuperacaoTest, LibraryIsToldOnlyOfBackupsItNeverConfirmed) {
  // Fixed clock used when a backup lacks a fiscal date and time. The second case expects exactly
  // this moment, "20250315 000007".
  const ComRelogio relogio(TDateTime::FromParts(2025, 3, 15, 0, 0, 7));
  const struct {
    const char* nome;
    bool cnf_enviado;
    const char* data;
    const char* hora;
    std::vector<std::string> finalizacoes;
  } casos[] = {
      {"with the request's fiscal date and time",
       false,
       "20250314",
       "235959",
       {"confirm 1 41000 20250314 235959"}},
      {"older backup without them: now", false, "", "", {"confirm 1 41000 20250315 000007"}},
      {"already confirmed", true, "20250314", "235959", {}},
  };
  // In every case the response is reported as pending and the backup is deleted. Only the library
  // call depends on cnf_enviado, and the fiscal date and time fall back to the clock when they are
  // empty.
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    host_.ClearJournal();
    relatados_.clear();
    Aprovacao a;
    a.documento = "41000";
    a.nsu = "000777";
    a.cnf_enviado = caso.cnf_enviado;
    a.data_fiscal = caso.data;
    a.hora_fiscal = caso.hora;
    GravarBackup(1, a);
    host_.Reconfigurar();
    EXPECT_EQ(Finalizacoes(true), caso.finalizacoes);
    EXPECT_EQ(relatados_, std::vector<std::string>{"000777/41000 pendente"});
    EXPECT_TRUE(Backups().empty());
  }
}

// Backups 1 and 3 are both taken up despite the gap in numbering. One message lists both NSUs and
// both documents, in backup order.
TEST_F(RecuperacaoTest, EveryBackupIsReportedInOneCall) {
  Aprovacao a;
  a.documento = "41000";
  a.nsu = "000777";
  GravarBackup(1, a);
  a.documento = "41001";
  a.nsu = "000778";
  GravarBackup(3, a);
  host_.Inicializar();
  EXPECT_EQ(Roteiro(),
            (std::vector<std::string>{"Confirmadas 2",
                                      Reimprimir("000777\r\n000778\r\n", "41000\r\n41001\r\n")}));
  EXPECT_TRUE(Backups().empty());
}

TEST_F(RecuperacaoTest, BackupThatIsNotWholeIsKeptAndLogged) {
  Aprovacao a;
  a.documento = "41000";
  a.nsu = "000777";
  // inteiro is a complete backup text. Dropping its last 5 bytes in the second case leaves its
  // final line unfinished.
  const std::string inteiro = NovaAprovacao(a)->Conteudo().Texto();
  const struct {
    const char* nome;
    std::string conteudo;
    const char* causa;
  } casos[] = {
      {"empty", "", "arquivo vazio"},
      {"cut in a line", inteiro.substr(0, inteiro.size() - 5), "última linha incompleta"},
      {"not a backup", std::string("\x00\x01\xff\r\n", 5), "sem o cabeçalho da operação"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    host_.calls.clear();
    relatados_.clear();
    // The bad content goes straight to backup 1, bypassing GravarBackup, while backup 2 is valid.
    // Only backup 2 may be reported, and backup 1 must stay byte for byte as written.
    std::ofstream(Backup(1), std::ios::binary) << caso.conteudo;
    a.documento = "41002";
    a.nsu = "000779";
    GravarBackup(2, a);
    host_.Reconfigurar();
    EXPECT_EQ(relatados_, std::vector<std::string>{"000779/41002 pendente"});
    EXPECT_EQ(Backups(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
    EXPECT_EQ(LerArquivo(Backup(1)), caso.conteudo) << "kept as it was";
    EXPECT_NE(host_.Log().find(Utf8ToAnsi("CliSiTef RecuperarRespostasBackup: arquivo de backup "
                                          "mantido para análise: " +
                                          Backup(1) + " (" + caso.causa)),
              std::string::npos)
        << host_.Log();
    EXPECT_TRUE(zu().TransacaoConfirmada());
    // Removed by hand so the next case starts with only its own files.
    std::filesystem::remove(Backup(1));
  }
}

}  // namespace
}  // namespace kestrom::pendentes_test
