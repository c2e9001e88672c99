// Undoing backed-up responses and confirming the pending list, with the library and real
// backup files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "clisitef_pending/pendentes_fixture.h"

namespace kestrom::pendentes_test {
namespace {

// The operator message recorded in the host's script when an undo ends the transaction.
constexpr char kNaoEfetuada[] = "Msg opmOK Transação \"TEF\" não efetuada.";

class CancelamentoTest : public PendentesTest {
 protected:
  // The library is initialised here and the recorded calls cleared, so a test counts only its own
  // calls.
  void SetUp() override {
    PendentesTest::SetUp();
    host_.Inicializar();
    host_.calls.clear();
  }
};

TEST_F(CancelamentoTest, SecondBackupOfAnUndoneDocumentIsOnlyDeleted) {
  Aprovacao a;
  a.documento = "41000";
  // Two backups hold the same document. Only one finalisation is expected, and the second backup
  // is just deleted.
  GravarBackup(1, a);
  GravarBackup(2, a);
  Preencher(RespDoGP(), a);
  Pendente(a);
  zu().CancelarTransacoesPendentes();
  EXPECT_EQ(Finalizacoes(), std::vector<std::string>{"confirm 0 41000"});
  EXPECT_EQ(Roteiro(), (std::vector<std::string>{"AntesCancelar", kNaoEfetuada, "Canceladas 1"}));
  EXPECT_TRUE(Backups().empty());
  EXPECT_EQ(pendentes().Count(), 0);
}

TEST_F(CancelamentoTest, ConfirmedChequeIsUndoneNotReversed) {
  Aprovacao cheque;
  // A confirmed cheque: the host's pre-cancel callback must see 899-001 = S in the response.
  cheque.header = "CHQ";
  cheque.documento = "41000";
  cheque.cnf_enviado = true;
  GravarBackup(1, cheque);
  Preencher(RespDoGP(), cheque);
  zu().CancelarTransacoesPendentes();
  EXPECT_EQ(Finalizacoes(), std::vector<std::string>{"confirm 0 41000"});
  ASSERT_EQ(host_.Calls("OnAntesCancelarTransacao").size(), 1u);
  EXPECT_EQ(test::ValorDoConteudo(host_.Calls("OnAntesCancelarTransacao")[0].responses[0], 899, 1),
            "S");
  EXPECT_TRUE(Backups().empty());
}

TEST_F(CancelamentoTest, ConfirmedCardPaymentIsKeptForAPersonToReverse) {
  Aprovacao a;
  a.documento = "41000";
  // Already confirmed, so undoing would need a reversal. No request is started and the backup
  // stays, with the reason logged.
  a.cnf_enviado = true;
  GravarBackup(1, a);
  Preencher(RespDoGP(), a);
  zu().CancelarTransacoesPendentes();
  EXPECT_TRUE(Finalizacoes().empty());
  EXPECT_TRUE(host_.Calls("OnMudaEstadoReq").empty()) << "no request was started";
  EXPECT_EQ(zu().Req().Header(), "");
  EXPECT_EQ(Backups(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
  EXPECT_NE(host_.Log().find(Utf8ToAnsi("CliSiTef CancelarTransacoesPendentesClass: desistência "
                                        "após 3 tentativas, arquivo de backup mantido: " +
                                        Backup(1) + " (CNC nao efetuado)")),
            std::string::npos);
}

TEST_F(CancelamentoTest, UndoThatKeepsFailingLeavesTheBackupForTheNextRun) {
  Aprovacao a;
  a.documento = "41000";
  GravarBackup(1, a);
  Preencher(RespDoGP(), a);
  // With the library uninitialised, every undo attempt fails, so three are made and the backup
  // stays for the next run.
  zu().DesInicializar(TZuCliSiTefTipo::gpCliSiTef);  // the library is gone, the manager enabled
  zu().CancelarTransacoesPendentes();
  EXPECT_EQ(host_.Calls("OnAntesCancelarTransacao").size(), 3u) << "three attempts";
  EXPECT_EQ(Roteiro().back(), "Canceladas 0");
  EXPECT_EQ(Backups(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
  EXPECT_NE(host_.Log().find(Utf8ToAnsi("CliSiTef CancelarTransacoesPendentesClass: desistência "
                                        "após 3 tentativas, arquivo de backup mantido: " +
                                        Backup(1) + " (Erro ao iniciar \"TEF\")")),
            std::string::npos);
}

TEST_F(CancelamentoTest, ConfirmationThatKeepsFailingIsNotReportedAsConfirmed) {
  Aprovacao a;
  a.documento = "41000";
  Pendente(a, 1);
  a.documento = "41001";
  Pendente(a, 2);
  // The second is already confirmed, so only its files remain to delete. The first, which fails
  // three times, is left out of the reported list.
  pendentes()[1].SetCNFEnviado(true);  // already confirmed: only its files are left to delete
  Preencher(RespDoGP(), a);
  zu().DesInicializar(TZuCliSiTefTipo::gpCliSiTef);
  zu().ConfirmarTransacoesPendentes();
  EXPECT_EQ(host_.Calls("OnComandaImpressao").size(), 3u) << "three attempts";
  ASSERT_EQ(host_.Calls("OnDepoisConfirmarTransacoes").size(), 1u);
  const auto confirmadas = host_.Calls("OnDepoisConfirmarTransacoes")[0].responses;
  ASSERT_EQ(confirmadas.size(), 1u);
  EXPECT_EQ(test::ValorDoConteudo(confirmadas[0], 899, 102), "41001");
  EXPECT_EQ(Backups(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
  EXPECT_EQ(pendentes().Count(), 0);
  EXPECT_NE(host_.Log().find("desist"), std::string::npos);
}

TEST_F(CancelamentoTest, BackupThatIsNotWholeIsKeptAndTheOthersUndone) {
  Aprovacao a;
  a.documento = "41000";
  // Half of a complete backup text, cutting its last line short. That backup is kept for analysis
  // while backup 2 is undone.
  const std::string inteiro = NovaAprovacao(a)->Conteudo().Texto();
  std::ofstream(Backup(1), std::ios::binary) << inteiro.substr(0, inteiro.size() / 2);
  a.documento = "41001";
  GravarBackup(2, a);
  Preencher(RespDoGP(), a);
  zu().CancelarTransacoesPendentes();
  EXPECT_EQ(Finalizacoes(), std::vector<std::string>{"confirm 0 41001"});
  EXPECT_EQ(Backups(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
  EXPECT_NE(host_.Log().find(Utf8ToAnsi("CliSiTef CancelarTransacoesPendentesClass: arquivo de "
                                        "backup mantido para análise: " +
                                        Backup(1) + " (última linha incompleta")),
            std::string::npos);
}

TEST_F(CancelamentoTest, ConfirmedResponseWhoseBackupStaysIsStillReported) {
  Aprovacao a;
  a.documento = "41000";
  Pendente(a, 1);
  Preencher(RespDoGP(), a);
  // A backup that cannot be deleted. The confirmation is still made once and reported, and the log
  // records giving up on the deletion.
  test::UndeletableFile imutavel(Backup(1));
  // Skipped where the file system cannot hold a file against deletion.
  if (!imutavel.Ok()) GTEST_SKIP() << "the file system cannot keep a file from being deleted";
  zu().ConfirmarTransacoesPendentes();
  EXPECT_EQ(Finalizacoes(), std::vector<std::string>{"confirm 1 41000"}) << "confirmed once";
  ASSERT_EQ(host_.Calls("OnDepoisConfirmarTransacoes").size(), 1u);
  EXPECT_EQ(host_.Calls("OnDepoisConfirmarTransacoes")[0].responses.size(), 1u);
  EXPECT_EQ(Backups(), std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef"});
  EXPECT_NE(host_.Log().find(Utf8ToAnsi("CliSiTef ConfirmarTransacoesPendentes: desistência após "
                                        "3 tentativas, documento 41000, arquivo de backup "
                                        "mantido: " +
                                        Backup(1) + " (Erro ao apagar o arquivo:\r\n")),
            std::string::npos);
}

TEST_F(CancelamentoTest, ListIsEmptiedEvenWhenTheHostCallbackThrows) {
  // Both host callbacks throw. Confirming and cancelling must each propagate the exception yet
  // still leave the pending list empty.
  for (const bool confirmar : {true, false}) {
    SCOPED_TRACE(confirmar ? "confirm" : "cancel");
    Aprovacao a;
    a.cnf_enviado = true;
    Pendente(a);
    const auto falha = [](TZuCliSiTefRespostasPendentes&) { throw Exception("host"); };
    zu().OnDepoisConfirmarTransacoes = falha;
    zu().OnDepoisCancelarTransacoes = falha;
    EXPECT_THROW(
        confirmar ? zu().ConfirmarTransacoesPendentes() : zu().CancelarTransacoesPendentes(),
        Exception);
    EXPECT_EQ(pendentes().Count(), 0);
  }
}

}  // namespace
}  // namespace kestrom::pendentes_test
