// The payment component: its settings, manager selection, initialisation checks and
// fiscal-printer queries.
#include "clisitef/zu_clisitef.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_clisitef.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_component/component_fixture.h"
#include "platform/cp1252.h"
#include "platform/paths.h"

namespace kestrom::component_test {
namespace {

using ZuCliSiTefTest = ComponentFixture;

// Runs `action`, expecting a general exception (not one of the component's own) with `text`.
void ExpectGeneralError(const std::function<void()>& action, const std::string& text) {
  // The component's own exception type is caught first, so only an exception outside that family
  // reaches the text comparison below.
  try {
    action();
    // This is reached only when the action returns normally. ADD_FAILURE records the failure
    // without leaving the caller, so a loop over several cases keeps running.
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const EZuCliSiTefErro& e) {
    ADD_FAILURE() << "component exception: " << e.what();
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), text);
  }
}

// A component built outside the fixture starts with the gpTefDial kind but has no manager object
// for it, so TEF() is null while the CliSiTef manager already exists.
TEST_F(ZuCliSiTefTest, FreshComponent) {
  TZuCliSiTef zu;
  EXPECT_EQ(zu.About(), "ZuCliSiTef Ver: 4.3.4");
  EXPECT_EQ(zu.GPAtual(), TZuCliSiTefTipo::gpTefDial);
  EXPECT_EQ(zu.TEF(), nullptr);
  EXPECT_FALSE(zu.Inicializado(TZuCliSiTefTipo::gpNenhum));
  EXPECT_FALSE(zu.AguardandoResposta());
  EXPECT_EQ(zu.NumVias(), 2);
  EXPECT_EQ(zu.EsperaSTS(), 7);
  EXPECT_EQ(zu.EsperaSleep(), 250);
  EXPECT_TRUE(zu.AutoAtivarGP());
  EXPECT_TRUE(zu.AutoFinalizarCupom());
  EXPECT_TRUE(zu.ExibirMsgAutenticacao());
  EXPECT_FALSE(zu.AutoEfetuarPagamento());
  EXPECT_FALSE(zu.TEFCliSiTef().Inicializado());
  EXPECT_FALSE(zu.TEFCliSiTef().Habilitado());
  // Forwarding needs a current manager.
  try {
    // With TEF() null, a forwarded call such as CNF throws EZuCliSiTefGPNaoInicializado, and the
    // message names the current kind, gpTefDial.
    zu.CNF("", "", "", "");
    FAIL() << "forwarded to no manager";
  } catch (const EZuCliSiTefGPNaoInicializado& e) {
    EXPECT_STREQ(e.what(), "Gerenciador Padrão: gpTefDial não foi inicializado");
  }
}

// Choosing gpCliSiTef points TEF() at the component's own CliSiTef manager. Switching back to
// gpTefDial changes GPAtual but leaves TEF() on that manager.
TEST_F(ZuCliSiTefTest, SelectingAnotherKindKeepsTheCliSiTefManager) {
  zu_.SetGPAtual(TZuCliSiTefTipo::gpCliSiTef);
  TZuCliSiTefClass* clisitef = zu_.TEF();
  EXPECT_EQ(clisitef, &zu_.TEFCliSiTef());
  zu_.SetGPAtual(TZuCliSiTefTipo::gpTefDial);
  EXPECT_EQ(zu_.GPAtual(), TZuCliSiTefTipo::gpTefDial);
  EXPECT_EQ(zu_.TEF(), clisitef);
}

TEST_F(ZuCliSiTefTest, MissingRequiredCallbacksAreReportedInOrder) {
  // Clearing the slots from the last to the first: each time the first one missing is named.
  const std::vector<std::pair<std::function<void()>, std::string>> obrigatorios = {
      {[&] { zu_.OnInfoECF = nullptr; }, "Evento \"OnInfoECF\" não programado"},
      {[&] { zu_.OnComandaECFImprimeVia = nullptr; },
       "Evento \"OnComandaECFImprimeVia\" não programado"},
      {[&] { zu_.OnComandaECFAbreVinculado = nullptr; },
       "Evento \"OnComandaECFAbreVinculado\" não programado"},
      {[&] { zu_.OnComandaImpressao = nullptr; }, "Evento \"OnComandaImpressão\" não programado"},
      {[&] { zu_.OnComandaECF = nullptr; }, "Evento \"OnComandaECF\" não programado"},
      {[&] { zu_.OnExibeMsg = nullptr; }, "Evento \"OnExibeMsg\" não programado"},
  };
  // The simulator path keeps library loading from failing, so each error below comes from the
  // callback check alone.
  zu_.TEFCliSiTef().SetPathDLL(kSimDir);
  // Each pass clears one more slot. After the second pass, both OnInfoECF and
  // OnComandaECFImprimeVia are null and the message names OnComandaECFImprimeVia, so it is checked
  // before OnInfoECF. On the last pass all six are null and the message names OnExibeMsg.
  for (const auto& [limpar, texto] : obrigatorios) {
    limpar();
    ExpectGeneralError([&] { zu_.Inicializar(TZuCliSiTefTipo::gpCliSiTef); }, texto);
    EXPECT_FALSE(zu_.Inicializado(TZuCliSiTefTipo::gpCliSiTef));
  }
  // The callbacks are checked before the library is configured: none of the six attempts records a
  // configuration call.
  EXPECT_TRUE(Journal("ConfiguraIntSiTefInterativoEx").empty());
}

// Nulling OnComandaECFPagamento and OnExibeMenu does not stop initialisation from reaching the
// library.
TEST_F(ZuCliSiTefTest, OptionalAndExpectedCallbacksAreNotRequired) {
  zu_.OnComandaECFPagamento = nullptr;
  zu_.OnExibeMenu = nullptr;
  zu_.TEFCliSiTef().SetPathDLL(kSimDir);
  zu_.TEFCliSiTef().SetModoServico(true);
  try {
    zu_.Inicializar(TZuCliSiTefTipo::gpCliSiTef);
  } catch (const Exception& e) {
    // Only a failure after the library was configured (the start-up recovery) may end it.
    EXPECT_STREQ(e.what(), "Erro ao conectar com servidor TEF");
  }
  // Exactly one configuration call shows that the callback check passed, whether or not the
  // recovery afterwards threw.
  EXPECT_EQ(Journal("ConfiguraIntSiTefInterativoEx").size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/TEF"));
}

// The library in kNoPinPadDir cannot supply VerificaPresencaPinPad. The caller gets only the
// general text, while tef.log keeps the full cause.
TEST_F(ZuCliSiTefTest, ManagerFailureIsReportedGenerallyWithItsCauseInTheLog) {
  zu_.TEFCliSiTef().SetPathDLL(kNoPinPadDir);
  ExpectGeneralError([&] { zu_.Inicializar(TZuCliSiTefTipo::gpCliSiTef); },
                     "Erro ao conectar com servidor TEF");
  EXPECT_FALSE(zu_.Inicializado(TZuCliSiTefTipo::gpCliSiTef));
  const std::string log = ReadFile(dir_ + "/tef.log");
  // The log is written in the ANSI code page, so the expected text is converted before searching
  // and the log is converted back for a readable failure message.
  EXPECT_NE(log.find(Utf8ToAnsi("Erro ao conectar com servidor TEF: Erro ao carregar a função:"
                                "VerificaPresencaPinPad de: CliSiTef32I.dll")),
            std::string::npos)
      << AnsiToUtf8(log);
  // A failed start is followed by de-initialisation, which the log records.
  EXPECT_NE(log.find("CliSiTef DesInicializado"), std::string::npos);
}

TEST_F(ZuCliSiTefTest, BackupFolderThatCannotBeCreatedStopsInitialisation) {
  // A regular file stands where a directory is needed, so dir_/arquivo/TEF cannot be created.
  std::ofstream(dir_ + "/arquivo") << "x";
  zu_.SetPathBackup(dir_ + "/arquivo/TEF");
  // The message is a fixed text, CRLF and the requested path. The empty journal shows the check
  // runs before the library is configured.
  ExpectGeneralError([&] { zu_.Inicializar(TZuCliSiTefTipo::gpCliSiTef); },
                     "Diretório de Backup não existente:\r\n" + dir_ + "/arquivo/TEF");
  EXPECT_TRUE(Journal("ConfiguraIntSiTefInterativoEx").empty());
}

// Both ends of the accepted range, 10 and 500, are stored.
TEST_F(ZuCliSiTefTest, EsperaSleepLimits) {
  zu_.SetEsperaSleep(10);
  EXPECT_EQ(zu_.EsperaSleep(), 10);
  zu_.SetEsperaSleep(500);
  EXPECT_EQ(zu_.EsperaSleep(), 500);
  // Values outside the range throw a general Exception and leave the stored value, 500, unchanged.
  ExpectGeneralError([&] { zu_.SetEsperaSleep(9); }, "Valor mínimo de EsperaSleep deve ser: 10");
  ExpectGeneralError([&] { zu_.SetEsperaSleep(501); }, "Valor máximo de EsperaSleep deve ser: 500");
  EXPECT_EQ(zu_.EsperaSleep(), 500);
  // Writing the current maximum again must not throw.
  zu_.SetEsperaSleep(500);
}

TEST_F(ZuCliSiTefTest, NegativeNumeroMaximoCartoesIsStoredAsZero) {
  // A negative count is clamped to 0 rather than rejected; 4 is kept as given.
  zu_.SetNumeroMaximoCartoes(-3);
  EXPECT_EQ(zu_.NumeroMaximoCartoes(), 0);
  zu_.SetNumeroMaximoCartoes(4);
  EXPECT_EQ(zu_.NumeroMaximoCartoes(), 4);
}

// Each setting changes freely while the pending list is empty. Once the list holds an entry, a
// change of value is refused.
TEST_F(ZuCliSiTefTest, ProtectedSettingsRefuseChangesWhileResponsesArePending) {
  struct Caso {
    const char* nome;
    std::function<bool()> ler;
    std::function<void(bool)> escrever;
  };
  const Caso casos[] = {
      {"MultiplosCartoes", [&] { return zu_.MultiplosCartoes(); },
       [&](bool v) { zu_.SetMultiplosCartoes(v); }},
      {"AutoEfetuarPagamento", [&] { return zu_.AutoEfetuarPagamento(); },
       [&](bool v) { zu_.SetAutoEfetuarPagamento(v); }},
      {"AutoFinalizarCupom", [&] { return zu_.AutoFinalizarCupom(); },
       [&](bool v) { zu_.SetAutoFinalizarCupom(v); }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const bool original = caso.ler();
    caso.escrever(!original);
    EXPECT_EQ(caso.ler(), !original) << "changes freely without pending responses";
    // Restoring the value keeps each case independent of the one before it.
    caso.escrever(original);

    // A single empty response in the list is enough to count as pending.
    zu_.RespostasPendentes().Add(std::make_unique<TZuCliSiTefResp>());
    // Writing the unchanged value is accepted even with responses pending; only a real change
    // throws.
    caso.escrever(original);
    ExpectGeneralError(
        [&] { caso.escrever(!original); },
        std::string("Existem Respostas Pendentes. Não é possível alterar \"") + caso.nome + "\"");
    // A refused write leaves the old value in place.
    EXPECT_EQ(caso.ler(), original);
    // Emptying the list lets the next case start with no responses pending.
    zu_.RespostasPendentes().Clear();
  }
}

TEST_F(ZuCliSiTefTest, PathBackupIsTrimmedAndDefaultsToTheProgramFolder) {
  // Outer spaces and the trailing slash are removed, so "  /var/lib/kestrom/TEF/ " is stored as
  // "/var/lib/kestrom/TEF".
  zu_.SetPathBackup("  /var/lib/kestrom/TEF/ ");
  EXPECT_EQ(zu_.PathBackup(), "/var/lib/kestrom/TEF");
  // An empty path falls back to the TEF folder under the executable's directory, which is also the
  // default of a new component.
  zu_.SetPathBackup("");
  EXPECT_EQ(zu_.PathBackup(), ExecutableDir() + "TEF");
  TZuCliSiTef novo;
  EXPECT_EQ(novo.PathBackup(), ExecutableDir() + "TEF");
}

TEST_F(ZuCliSiTefTest, PathBackupIsFixedWhileTheManagerIsInitialised) {
  zu_.SetGPAtual(TZuCliSiTefTipo::gpCliSiTef);
  zu_.TEFCliSiTef().SetPathDLL(kSimDir);
  zu_.TEFCliSiTef().SetModoServico(true);
  try {
    // The manager is started directly rather than through the component; what matters is that it
    // ends up initialised.
    zu_.TEFCliSiTef().Inicializar();
  } catch (const Exception&) {
    // The start-up recovery of pending transactions may fail in this bare setting; the
    // manager counts as initialised before it runs.
  }
  // With gpCliSiTef current and its manager initialised, Inicializado(gpNenhum) answers true.
  ASSERT_TRUE(zu_.Inicializado(TZuCliSiTefTipo::gpNenhum));
  const std::string pasta = zu_.PathBackup();
  // Setting the same path is accepted while initialised; only a different path throws.
  zu_.SetPathBackup(pasta);
  ExpectGeneralError([&] { zu_.SetPathBackup(dir_ + "/outra"); },
                     "PathBackup não pode ser modificado com o ZuCliSiTef Inicializado");
  EXPECT_EQ(zu_.PathBackup(), pasta);
  // After de-initialisation the path can change again.
  zu_.DesInicializar(TZuCliSiTefTipo::gpCliSiTef);
  zu_.SetPathBackup(dir_ + "/outra");
  EXPECT_EQ(zu_.PathBackup(), dir_ + "/outra");
}

TEST_F(ZuCliSiTefTest, ArqLogReachesOnlyManagersThatFollowTheComponent) {
  TZuCliSiTefCliSiTef& clisitef = zu_.TEFCliSiTef();
  // The manager's log path follows the component's until the manager is given its own. From then
  // on, component changes no longer reach it.
  zu_.SetArqLOG(dir_ + "/a.log");
  EXPECT_EQ(clisitef.ArqLOG(), dir_ + "/a.log");
  zu_.SetArqLOG(dir_ + "/b.log");
  EXPECT_EQ(clisitef.ArqLOG(), dir_ + "/b.log");

  clisitef.SetArqLOG(dir_ + "/proprio.log");
  zu_.SetArqLOG(dir_ + "/c.log");
  EXPECT_EQ(zu_.ArqLOG(), dir_ + "/c.log");
  EXPECT_EQ(clisitef.ArqLOG(), dir_ + "/proprio.log");
}

TEST_F(ZuCliSiTefTest, NumViasAndEsperaStsStayOnTheComponent) {
  zu_.SetNumVias(1);
  zu_.SetEsperaSTS(20);
  EXPECT_EQ(zu_.NumVias(), 1);
  EXPECT_EQ(zu_.EsperaSTS(), 20);
  // The manager keeps its own NumVias of 2; the component's changes do not reach it.
  EXPECT_EQ(zu_.TEFCliSiTef().NumVias(), 2);
}

TEST_F(ZuCliSiTefTest, IdentificationIsTrimmed) {
  // Outer spaces are trimmed, and spaces inside the text are kept.
  zu_.Identificacao().SetNomeAplicacao("  QTR XE2 ");
  zu_.Identificacao().SetRazaoSocial("Brovena transportes");
  EXPECT_EQ(zu_.Identificacao().NomeAplicacao(), "QTR XE2");
  EXPECT_EQ(zu_.Identificacao().RazaoSocial(), "Brovena transportes");
}

TEST_F(ZuCliSiTefTest, EstadoEcfLetters) {
  // Lower-case answers map to upper-case letters, and a longer answer such as "livre" gives 'L'.
  const std::pair<std::string, char> validos[] = {
      {"L", 'L'}, {"l", 'L'}, {"livre", 'L'}, {"c", 'C'}, {"G", 'G'},
      {"n", 'N'}, {"O", 'O'}, {"p", 'P'},     {"R", 'R'}, {"v", 'V'},
  };
  for (const auto& [resposta, letra] : validos) {
    info_ecf_ = resposta;
    EXPECT_EQ(zu_.EstadoECF(), letra) << resposta;
  }
  const std::string texto =
      "Retorno de \"OnInfoEcf( ineEstadoECF, Retorno )\" deve ser:\r\n\"L\" = Livre\r\n\"V\" = "
      "Venda de Itens\r\n\"P\" - Pagamento (ou SubTotal efetuado)\r\n\"C\" ou \"R\" - CDC ou "
      "Cupom Vinculado\r\n\"G\" ou \"R\" - Relatório Gerencial\r\n\"N\" - Recebimento Não "
      "Fiscal\r\n\"O\" - Outro";
  // The empty answer, an unknown letter, a digit and " L" are all refused with the list of valid
  // answers. " L" shows the answer is not trimmed first.
  for (const std::string resposta : {"", "X", " L", "1"}) {
    info_ecf_ = resposta;
    try {
      zu_.EstadoECF();
      ADD_FAILURE() << "accepted \"" << resposta << "\"";
    } catch (const EZuCliSiTefECF& e) {
      EXPECT_EQ(e.what(), texto);
    }
  }
}

TEST_F(ZuCliSiTefTest, InfoEcfCallbackFailureBecomesAnEcfError) {
  // An exception from the callback comes back as EZuCliSiTefECF with the same text.
  zu_.OnInfoECF = [](TZuCliSiTefInfoECF, std::string&) { throw Exception("ECF desligado"); };
  try {
    zu_.InfoECFAsString(TZuCliSiTefInfoECF::ineSubTotal);
    FAIL() << "no exception";
  } catch (const EZuCliSiTefECF& e) {
    EXPECT_STREQ(e.what(), "ECF desligado");
  }
  // With no OnInfoECF set, EstadoECF also throws EZuCliSiTefECF.
  zu_.OnInfoECF = nullptr;
  EXPECT_THROW(zu_.EstadoECF(), EZuCliSiTefECF);
}

TEST_F(ZuCliSiTefTest, InfoEcfAsDouble) {
  struct Caso {
    std::string resposta;
    int32_t padrao;
    double esperado;
  };
  // Answers are trimmed, accept comma or dot as the decimal mark and are rounded to two places:
  // "7.456" gives 7.46 and "-0,005" gives -0.01. When a default other than kInfoECFValorInvalido
  // is passed, a failed conversion returns it: "abc" gives 5, "" gives -1, and "1.234,56" gives 3,
  // so thousands separators are not accepted.
  const Caso casos[] = {
      {" 12,3 ", TZuCliSiTef::kInfoECFValorInvalido, 12.3},
      {"7.456", TZuCliSiTef::kInfoECFValorInvalido, 7.46},
      {"-0,005", TZuCliSiTef::kInfoECFValorInvalido, -0.01},
      {"100", 0, 100},
      {"abc", 5, 5},
      {"", -1, -1},
      {"1.234,56", 3, 3},
  };
  for (const Caso& caso : casos) {
    info_ecf_ = caso.resposta;
    EXPECT_DOUBLE_EQ(zu_.InfoECFAsDouble(TZuCliSiTefInfoECF::ineSubTotal, caso.padrao),
                     caso.esperado)
        << "\"" << caso.resposta << "\"";
  }
  // With kInfoECFValorInvalido as the default, a failed conversion throws EZuCliSiTefErro naming
  // the queried item.
  info_ecf_ = "doze";
  try {
    zu_.InfoECFAsDouble(TZuCliSiTefInfoECF::ineTotalAPagar, TZuCliSiTef::kInfoECFValorInvalido);
    FAIL() << "no exception";
  } catch (const EZuCliSiTefErro& e) {
    EXPECT_STREQ(e.what(), "Erro na conversão do Valor Retornado de: OnInfoECF( ineTotalAPagar)");
  }
}

TEST_F(ZuCliSiTefTest, InfoEcfQueriesAreLoggedThroughTheCurrentManager) {
  // With CliSiTef current, each query and its answer are written to tef.log as CRLF-ended lines.
  zu_.SetGPAtual(TZuCliSiTefTipo::gpCliSiTef);
  info_ecf_ = "L";
  zu_.EstadoECF();
  const std::string log = ReadFile(dir_ + "/tef.log");
  EXPECT_NE(log.find(" - InfoECF: ineEstadoECF\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" -     Ret: L\r\n"), std::string::npos) << log;
}

TEST_F(ZuCliSiTefTest, MessagesReturnTheHostsAnswer) {
  zu_.SetGPAtual(TZuCliSiTefTipo::gpCliSiTef);
  int focos = 0;
  zu_.OnRestauraFocoAplicacao = [&](bool& tratado) {
    ++focos;
    tratado = true;
  };
  // The host answers every message with resposta_msg_, and DoExibeMsg returns that answer
  // unchanged.
  resposta_msg_ = mrYes;
  EXPECT_EQ(zu_.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmYesNo, "Confirma?"), mrYes);
  EXPECT_EQ(zu_.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmExibirMsgCliente, "Olá"), mrYes);
  // The yes/no message restores the focus and the customer message does not, so the count is 1.
  EXPECT_EQ(focos, 1) << "only OK, yes/no and copy messages restore the focus";
  // The message is logged in the ANSI code page, hence the escaped byte in the expected text.
  EXPECT_NE(ReadFile(dir_ + "/tef.log")
                .find("CliSiTef DoExibeMsg: Oper: opmExibirMsgCliente "
                      "Mensagem: Ol\xE1"),
            std::string::npos);
}

TEST_F(ZuCliSiTefTest, StateChangesAreToldOnlyWhenTheyChange) {
  std::vector<TZuCliSiTefReqEstado> req;
  std::vector<TZuCliSiTefRespEstado> resp;
  zu_.OnMudaEstadoReq = [&](TZuCliSiTefReqEstado e) { req.push_back(e); };
  zu_.OnMudaEstadoResp = [&](TZuCliSiTefRespEstado e) { resp.push_back(e); };
  // Setting reqNenhum raises no event, and the repeated reqIniciando raises just one: an event
  // fires only on a real change.
  zu_.SetEstadoReq(TZuCliSiTefReqEstado::reqNenhum);
  zu_.SetEstadoReq(TZuCliSiTefReqEstado::reqIniciando);
  zu_.SetEstadoReq(TZuCliSiTefReqEstado::reqIniciando);
  zu_.SetEstadoResp(TZuCliSiTefRespEstado::respProcessando);
  EXPECT_EQ(req, std::vector{TZuCliSiTefReqEstado::reqIniciando});
  EXPECT_EQ(resp, std::vector{TZuCliSiTefRespEstado::respProcessando});
  EXPECT_EQ(zu_.EstadoReq(), TZuCliSiTefReqEstado::reqIniciando);
}

}  // namespace
}  // namespace kestrom::component_test
