// Printing the receipts of the pending responses and settling them afterwards, through the
// host's fiscal-printer callbacks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_pending/pendentes_fixture.h"

namespace kestrom::pendentes_test {
namespace {

constexpr char kPergunta[] = "Msg opmYesNo Impressora não responde\r\nDeseja imprimir novamente ?";

class ImpressaoTest : public PendentesTest {
 protected:
  void SetUp() override {
    PendentesTest::SetUp();
    host_.Inicializar();
    host_.calls.clear();
  }

  // Two approvals of one payment form, as a double-card payment leaves them; the manager's
  // response is the last one, with its receipts.
  void DuasAprovacoes() {
    Aprovacao a;
    a.documento = "36001";
    a.indice_fpg = "01";
    a.centavos = 1000;
    Pendente(a, 1);
    a.documento = "36002";
    a.nsu = "000124";
    a.centavos = 2550;
    Pendente(a, 2);
    Preencher(RespDoGP(), a);
  }
};

TEST_F(ImpressaoTest, CopiesWithLinesArePrinted) {
  const struct {
    const char* nome;
    const char* via1;
    const char* via2;
    std::vector<std::string> vias;
  } casos[] = {
      {"both copies", "A", "B", {"Via trVinculado 1", "Via trVinculado 2"}},
      {"no second copy", "A", "", {"Via trVinculado 1"}},
      {"no first copy", "", "B", {}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    host_.calls.clear();
    Aprovacao a;
    a.via1 = caso.via1;
    a.via2 = caso.via2;
    a.cnf_enviado = true;
    Pendente(a);
    zu().ImprimirTransacoesPendentes();
    std::vector<std::string> vias;
    for (const HostCall& c : host_.Calls("OnComandaECFImprimeVia")) {
      vias.push_back("Via " + c.operation + " " + std::to_string(c.field));
    }
    EXPECT_EQ(vias, caso.vias);
    EXPECT_EQ(host_.Calls("OnComandaECFAbreVinculado").size(), caso.vias.empty() ? 0u : 1u);
    EXPECT_EQ(pendentes().Count(), 0);
  }
}

TEST_F(ImpressaoTest, SpecialTextsOfAResponseWithoutReceipt) {
  const struct {
    const char* operador;
    const char* cliente;
    const char* mensagem;  // nullptr: none
  } casos[] = {
      {"Consulte o gerente", "Obrigado", "Consulte o gerente\r\n\r\nObrigado"},
      {"", "Obrigado", "Obrigado"},
      {"Consulte o gerente", "", "Consulte o gerente\r\n\r\n"},
      {"", "", nullptr},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.operador) + "|" + caso.cliente);
    host_.calls.clear();
    auto resp = std::make_unique<TZuCliSiTefRespTXT>();
    resp->Conteudo().GravaInformacao(0, 0, "CRT");
    resp->Conteudo().GravaInformacao(30, 0, caso.operador);
    resp->Conteudo().GravaInformacao(31, 0, caso.cliente);
    resp->ConteudoToProperty();
    resp->SetCNFEnviado(true);
    pendentes().Add(std::move(resp));
    zu().ImprimirTransacoesPendentes();
    std::vector<std::string> esperado;
    if (caso.mensagem) esperado.push_back(std::string("Msg opmOK ") + caso.mensagem);
    esperado.push_back("Confirmadas 1");
    EXPECT_EQ(Roteiro(), esperado);
  }
}

TEST_F(ImpressaoTest, SpecialTextsStayUntilFourSecondsHavePassed) {
  SetClock(std::make_shared<RelogioQueAnda>(100));
  auto resp = std::make_unique<TZuCliSiTefRespTXT>();
  resp->Conteudo().GravaInformacao(0, 0, "CRT");
  resp->Conteudo().GravaInformacao(2, 0, "36001");
  resp->Conteudo().GravaInformacao(29, 1, "\"LINHA 1\"");
  resp->Conteudo().GravaInformacao(30, 0, "Aguarde");
  resp->Conteudo().GravaInformacao(31, 0, "Retire o cupom");
  resp->ConteudoToProperty();
  resp->SetCNFEnviado(true);
  pendentes().Add(std::move(resp));
  TDateTime exibida;
  TDateTime removida;
  host_.on_call = [&](const HostCall& c) {
    if (c.operation == "opmExibirMsgOperador") exibida = Now();
    if (c.operation == "opmRemoverMsgOperador") removida = Now();
  };
  zu().ImprimirTransacoesPendentes();
  EXPECT_GT(removida.Milliseconds() - exibida.Milliseconds(), 4000);
  // A file-exchange response without a second copy prints its first one twice.
  EXPECT_EQ(Roteiro(), (std::vector<std::string>{
                           "Msg opmExibirMsgOperador Aguarde",
                           "Msg opmExibirMsgCliente Retire o cupom",
                           "Vinculado 36001  0",
                           "Via trVinculado 1",
                           "Via trVinculado 2",
                           "Msg opmRemoverMsgOperador ",
                           "Msg opmRemoverMsgCliente ",
                           "ECF opeFechaVinculado",
                           "Confirmadas 1",
                       }));
}

TEST_F(ImpressaoTest, SpecialTextsAreRemovedWhenPrintingFails) {
  auto resp = std::make_unique<TZuCliSiTefRespTXT>();
  resp->Conteudo().GravaInformacao(0, 0, "CRT");
  resp->Conteudo().GravaInformacao(29, 1, "LINHA 1");
  resp->Conteudo().GravaInformacao(30, 0, "Aguarde");
  resp->ConteudoToProperty();
  resp->SetCNFEnviado(true);
  pendentes().Add(std::move(resp));
  host_.script.returns["OnComandaECFImprimeVia"] = {0};
  host_.script.yes_no = {mrNo};
  zu().ImprimirTransacoesPendentes();
  EXPECT_EQ(Roteiro(), (std::vector<std::string>{
                           "Msg opmExibirMsgOperador Aguarde",
                           "Vinculado   0",
                           "Via trVinculado 1",
                           "Msg opmRemoverMsgOperador ",
                           "Msg opmRemoverMsgCliente ",
                           kPergunta,
                           "ECF opeCancelaCupom",
                           "Canceladas 1",
                       }));
}

TEST_F(ImpressaoTest, LinkedVoucherPerPaymentGroup) {
  DuasAprovacoes();
  zu().ImprimirTransacoesPendentes();
  EXPECT_EQ(Roteiro(), (std::vector<std::string>{
                           "Vinculado 36001 01 3550",
                           "Via trVinculado 1",
                           "Via trVinculado 2",
                           "Via trVinculado 1",
                           "Via trVinculado 2",
                           "ECF opeFechaVinculado",
                           "Impressao",
                           "Impressao",
                           "Confirmadas 2",
                       }));
  EXPECT_EQ(Finalizacoes(), (std::vector<std::string>{"confirm 1 36001", "confirm 1 36002"}));
  EXPECT_TRUE(Backups().empty());
  EXPECT_EQ(pendentes().Count(), 0);
}

TEST_F(ImpressaoTest, RetryPrintsEveryResponseInOneManagementReport) {
  DuasAprovacoes();
  host_.script.returns["OnComandaECFImprimeVia"] = {0};
  host_.script.yes_no = {mrYes};
  zu().ImprimirTransacoesPendentes();
  EXPECT_EQ(Roteiro(), (std::vector<std::string>{
                           "Vinculado 36001 01 3550",
                           "Via trVinculado 1",
                           kPergunta,
                           "ECF opeAbreGerencial",
                           "Via trGerencial 1",
                           "ECF opePulaLinhas",
                           "Msg opmDestaqueVia Destaque a 1ª Via",
                           "Via trGerencial 2",
                           "ECF opePulaLinhas",
                           "Msg opmDestaqueVia Destaque a 2ª Via",
                           "Via trGerencial 1",
                           "ECF opePulaLinhas",
                           "Msg opmDestaqueVia Destaque a 1ª Via",
                           "Via trGerencial 2",
                           "ECF opeFechaGerencial",
                           "Impressao",
                           "Impressao",
                           "Confirmadas 2",
                       }));
  EXPECT_EQ(Finalizacoes(), (std::vector<std::string>{"confirm 1 36001", "confirm 1 36002"}));
  EXPECT_TRUE(Backups().empty());
}

TEST_F(ImpressaoTest, PrintFailureAnsweredNoUndoesEverything) {
  DuasAprovacoes();
  host_.script.returns["OnComandaECFImprimeVia"] = {0};
  host_.script.yes_no = {mrNo};
  zu().ImprimirTransacoesPendentes();
  EXPECT_EQ(Roteiro(), (std::vector<std::string>{
                           "Vinculado 36001 01 3550",
                           "Via trVinculado 1",
                           kPergunta,
                           "ECF opeCancelaCupom",
                           "AntesCancelar",
                           "Msg opmOK Transação \"TEF\" não efetuada.",
                           "AntesCancelar",
                           "Msg opmOK Transação \"TEF\" não efetuada.",
                           "Canceladas 2",
                       }));
  // Responses not yet confirmed are undone from the last backup file back.
  EXPECT_EQ(Finalizacoes(), (std::vector<std::string>{"confirm 0 36002", "confirm 0 36001"}));
  EXPECT_TRUE(Backups().empty());
  EXPECT_EQ(pendentes().Count(), 0);
}

TEST_F(ImpressaoTest, PrinterThatStaysBusyLeavesEverythingPending) {
  DuasAprovacoes();
  host_.script.estado_ecf = "R";
  try {
    zu().ImprimirTransacoesPendentes();
    FAIL() << "printed with the printer busy";
  } catch (const EZuCliSiTefECF& e) {
    EXPECT_STREQ(e.what(), "ECF não está LIVRE");
  }
  EXPECT_EQ(Roteiro(), std::vector<std::string>{"ECF opeFechaGerencial"});
  EXPECT_TRUE(Finalizacoes().empty());
  EXPECT_EQ(pendentes().Count(), 2);
  EXPECT_EQ(Backups(), (std::vector<std::string>{"ZuCliSiTef_CliSiTef_001.tef",
                                                 "ZuCliSiTef_CliSiTef_002.tef"}));
}

TEST_F(ImpressaoTest, AuthenticationTextIsShownAfterItsResponse) {
  for (const char* autenticacao : {"AUT-1", "AUT-2"}) {
    auto resp = std::make_unique<TZuCliSiTefRespTXT>();
    resp->Conteudo().GravaInformacao(0, 0, "CHQ");
    resp->Conteudo().GravaInformacao(32, 0, autenticacao);
    resp->ConteudoToProperty();
    resp->SetCNFEnviado(true);
    pendentes().Add(std::move(resp));
  }
  zu().ImprimirTransacoesPendentes();
  EXPECT_EQ(Roteiro(), (std::vector<std::string>{
                           "Msg opmOK Favor anotar no verso do Cheque:\r\nAUT-1",
                           "Confirmadas 2",
                           "Msg opmOK Favor anotar no verso do Cheque:\r\nAUT-2",
                       }));
}

TEST_F(ImpressaoTest, PrinterCommandFailures) {
  const struct {
    const char* callback;
    int32_t retorno;
    const char* texto;
    std::function<void(TZuCliSiTef&)> comando;
  } casos[] = {
      {"OnComandaECF", -1, "Operação [opePulaLinhas] não tratada em \"OnComandaECF\"",
       [](TZuCliSiTef& zu) { zu.ComandarECF(TZuCliSiTefOperacaoECF::opePulaLinhas); }},
      {"OnComandaECF", 0, "Erro ao imprimir comprovante \"TEF\"",
       [](TZuCliSiTef& zu) { zu.ComandarECF(TZuCliSiTefOperacaoECF::opePulaLinhas); }},
      {"OnComandaECFSubtotaliza", -1, "\"OnComandaECFSubtotaliza\" não tratada",
       [](TZuCliSiTef& zu) { zu.ECFSubtotaliza(Reais(1.5)); }},
      {"OnComandaECFSubtotaliza", 0, "Erro ao executar \"OnComandaECFSubtotaliza\"",
       [](TZuCliSiTef& zu) { zu.ECFSubtotaliza(Reais(1.5)); }},
      {"OnComandaECFPagamento", -1, "\"OnComandaECFPagamento\" não tratada",
       [](TZuCliSiTef& zu) { zu.ECFPagamento("01", Reais(10)); }},
      {"OnComandaECFPagamento", 0, "Erro ao executar \"OnComandaECFPagamento\"",
       [](TZuCliSiTef& zu) { zu.ECFPagamento("01", Reais(10)); }},
      {"OnComandaECFAbreVinculado", -1, "\"OnComandaECFAbreVinculado\" não tratado",
       [](TZuCliSiTef& zu) { zu.ECFAbreVinculado("1", "01", Reais(10)); }},
      {"OnComandaECFAbreVinculado", 0, "Erro ao executar \"OnComandaECFAbreVinculado\"",
       [](TZuCliSiTef& zu) { zu.ECFAbreVinculado("1", "01", Reais(10)); }},
      {"OnComandaECFImprimeVia", -1, "\"OnComandaECFImprimeVia\" não tratado",
       [](TZuCliSiTef& zu) { zu.ECFImprimeVia(TZuCliSiTefTipoRelatorio::trGerencial, 1, {}); }},
      {"OnComandaECFImprimeVia", 0, "Erro ao executar \"OnComandaECFImprimeVia\"",
       [](TZuCliSiTef& zu) { zu.ECFImprimeVia(TZuCliSiTefTipoRelatorio::trGerencial, 1, {}); }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.texto);
    host_.script.returns[caso.callback] = {caso.retorno};
    try {
      caso.comando(zu());
      ADD_FAILURE() << "accepted";
    } catch (const EZuCliSiTefECF& e) {
      EXPECT_STREQ(e.what(), caso.texto);
    }
    EXPECT_NE(host_.Log().find(Utf8ToAnsi(caso.texto)), std::string::npos);
  }
}

TEST_F(ImpressaoTest, SubtotalWithoutItsCallbackOnlySubtotalsTheCoupon) {
  EXPECT_EQ(zu().ECFSubtotaliza(Reais(2.5)), 1);
  zu().OnComandaECFSubtotaliza = nullptr;
  EXPECT_EQ(zu().ECFSubtotaliza(Reais(2.5)), 1);
  EXPECT_EQ(Roteiro(),
            (std::vector<std::string>{"ECF opeImprimePagamentos", "ECF opeSubTotalizaCupom"}));
  EXPECT_EQ(host_.Calls("OnComandaECFSubtotaliza")[0].value, Currency::FromCents(250));
  EXPECT_NE(host_.Log().find("CliSiTef ECFSubtotaliza: DescAcres: 2,50"), std::string::npos);
}

}  // namespace
}  // namespace kestrom::pendentes_test
