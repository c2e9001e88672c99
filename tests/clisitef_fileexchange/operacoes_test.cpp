// The request operations of a file-exchange manager: undo, reversal, confirmation of earlier
// card payments, administrative receipts and card payments with the fiscal printer.
#include <cctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_fileexchange/gerenciador_padrao_falso.h"
#include "clisitef_fileexchange/troca_arquivos_fixture.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/paths.h"

namespace kestrom {
namespace {

// Each row undoes with NCN and checks the message the operator sees. A TEF Dial manager shows the
// title, then a blank line and the network, NSU and value that were given; with only the NSU, that
// line still ends with \r\n. With none given, only the title shows. An Auttar manager shows
// nothing.
TEST_F(TrocaArquivosTest, UndoingTheLastTransactionTellsTheOperator) {
  struct Caso {
    const char* nome;
    const char* rede;
    const char* nsu;
    Currency valor;
    TZuCliSiTefTipo tipo;
    std::vector<std::string> mensagens;
  };
  const std::string titulo = "opmOK Última Transação TEF foi cancelada";
  const Caso casos[] = {
      {"every detail",
       "REDE",
       "123",
       Currency::FromCents(1250),
       TZuCliSiTefTipo::gpTefDial,
       {titulo + "\r\n\r\nRede: REDE\r\nNSU: 123\r\nValor: 12,50"}},
      {"NSU only",
       "",
       "77",
       Currency(),
       TZuCliSiTefTipo::gpTefDial,
       {titulo + "\r\n\r\nNSU: 77\r\n"}},
      {"no detail", "", "", Currency(), TZuCliSiTefTipo::gpTefDial, {titulo}},
      {"Auttar tells nothing",
       "REDE",
       "123",
       Currency::FromCents(1250),
       TZuCliSiTefTipo::gpTefAuttar,
       {}},
  };
  // Acknowledges every request with StatusDe's status file and writes no response file.
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    return GerenciadorPadraoFalso::Resposta{StatusDe(requisicao), {}};
  });
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    mensagens_.clear();
    // The kind of manager changes for each row, while the request checks below are the same for
    // all four.
    gp_.SetTipo(caso.tipo);

    gp_.NCN(caso.rede, caso.nsu, "FIN", caso.valor, "45-6");

    EXPECT_EQ(mensagens_, caso.mensagens);
    TZuCliSiTefArquivo ncn = ArquivoDe(gerenciador.Requisicoes().back());
    EXPECT_EQ(ncn.LeInformacao(0, 0).AsString(), "NCN");
    // The document "45-6" is sent as 456: only its digits are kept.
    EXPECT_EQ(ncn.LeInformacao(2, 0).AsString(), "456");
    EXPECT_EQ(ncn.LeInformacao(27, 0).AsString(), "FIN");
    // The request ends with 999-999 = 0.
    EXPECT_EQ(ncn.LeInformacao(999, 999).AsString(), "0");
  }
}

// Four pending responses are built with backups and response files. Starting another CRT with
// multiple cards on must confirm only one of them and leave the other three exactly as written.
TEST_F(TrocaArquivosTest, EarlierCardPaymentsAreConfirmedBeforeAnotherCard) {
  componente_.SetMultiplosCartoes(true);
  struct Pendente {
    const char* cabecalho;
    bool cnf_enviado;
    TZuCliSiTefTipo tipo;
  };
  // Only the first is an unconfirmed card payment of the current kind of manager.
  const Pendente pendentes[] = {
      {"CRT", false, TZuCliSiTefTipo::gpTefDial},
      {"CHQ", true, TZuCliSiTefTipo::gpTefDial},
      {"CRT", false, TZuCliSiTefTipo::gpHiperTef},
      {"ADM", false, TZuCliSiTefTipo::gpTefDial},
  };
  std::vector<std::string> backups;
  for (const Pendente& p : pendentes) {
    // Each pending response gets the same lines apart from its header, plus its own flags and
    // manager kind. It also gets a backup written from its content and a response file that
    // confirmation removes.
    auto resposta = std::make_unique<TZuCliSiTefRespTXT>();
    for (const std::string& linha :
         {std::string("000-000 = ") + p.cabecalho, std::string("001-000 = 7"),
          std::string("002-000 = 55"), std::string("009-000 = 0"), std::string("010-000 = REDE"),
          std::string("012-000 = 999"), std::string("027-000 = FIN")}) {
      resposta->Conteudo().Add(linha);
    }
    resposta->ConteudoToProperty();
    resposta->SetCNFEnviado(p.cnf_enviado);
    resposta->SetTipoGP(p.tipo);
    const std::string n = std::to_string(backups.size());
    // Names come from the count before the push: backup0.tef and resposta0 for the first, up to
    // backup3.tef and resposta3.
    resposta->SetArqBackup(pasta_ + "backup" + n + ".tef");
    resposta->Conteudo().GravarArquivo(resposta->ArqBackup(), false);
    resposta->SetArqRespPendente(pasta_ + "resposta" + n);
    // The response file only has to exist; its content x is never read.
    std::ofstream(resposta->ArqRespPendente()) << "x";
    // The backup text as written, compared later to show the unconfirmed ones were not rewritten.
    backups.push_back(LeTudo(resposta->ArqBackup()));
    componente_.RespostasPendentes().Add(std::move(resposta));
  }
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    return GerenciadorPadraoFalso::Resposta{StatusDe(requisicao), {}};
  });

  // Starting the CRT request is what triggers the confirmation of the earlier card payment.
  gp_.IniciarRequisicao("CRT", 0);

  const std::vector<AnsiString> requisicoes = gerenciador.Requisicoes();
  ASSERT_EQ(requisicoes.size(), 3u);  // the confirmation's activity check, CNF, the CRT's check
  TZuCliSiTefArquivo cnf = ArquivoDe(requisicoes[1]);
  // Seven lines: CNF, a 001 line, then 002, 010, 012 and 027 from the pending response, and
  // 999-999. The pending response's 009 line is not carried over.
  EXPECT_EQ(cnf.Count(), 7);
  EXPECT_EQ(cnf.LeInformacao(0, 0).AsString(), "CNF");
  EXPECT_EQ(cnf.LeInformacao(2, 0).AsString(), "55");
  EXPECT_EQ(cnf.LeInformacao(10, 0).AsString(), "REDE");
  EXPECT_EQ(cnf.LeInformacao(12, 0).AsString(), "999");
  EXPECT_EQ(cnf.LeInformacao(27, 0).AsString(), "FIN");

  TZuCliSiTefResp& confirmada = componente_.RespostasPendentes()[0];
  EXPECT_TRUE(confirmada.CNFEnviado());
  // Once confirmed, the pending response is marked, its backup gains 899-001 = S and its response
  // file is removed.
  EXPECT_NE(LeTudo(confirmada.ArqBackup()).find("899-001 = S\r\n"), std::string::npos);
  EXPECT_FALSE(FileExists(confirmada.ArqRespPendente()));
  // The other three keep their flag, their backup byte for byte and their response file.
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    TZuCliSiTefResp& outra = componente_.RespostasPendentes()[i];
    EXPECT_EQ(outra.CNFEnviado(), pendentes[i].cnf_enviado);
    EXPECT_EQ(LeTudo(outra.ArqBackup()), backups[i]);
    EXPECT_TRUE(FileExists(outra.ArqRespPendente()));
  }
  // The card payment's own request is started.
  EXPECT_EQ(ArquivoDe(LeTudo(gp_.ArqTmp())).LeInformacao(0, 0).AsString(), "CRT");
}

// Without arguments, CNC copies every transaction field of the current response into the request,
// in order, after a new header and sequence. With arguments, it writes only the amount in cents,
// the network, the NSU digits, the date and the time.
TEST_F(TrocaArquivosTest, ReversalCarriesTheTransactionToReverse) {
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    GerenciadorPadraoFalso::Resposta resposta{StatusDe(requisicao), {}};
    if (Cabecalho(requisicao) == "CNC") {
      resposta.respostas.push_back(RespostaDe(requisicao, Linhas({"009-000 = 0"})));
    }
    return resposta;
  });
  const std::vector<std::string> transacao = {
      "002-000 = 123",    "003-000 = 1250",     "004-000 = 1",        "005-000 = CMC7X",
      "006-000 = F",      "007-000 = 11122233", "008-000 = 01022025", "010-000 = REDE",
      "012-000 = 456",    "022-000 = 31122024", "023-000 = 235959",   "033-000 = 341",
      "034-000 = 1234",   "035-000 = 5",        "036-000 = 67890",    "037-000 = 1",
      "038-000 = 000042", "039-000 = 0"};
  gp_.Resp().Conteudo().Add("000-000 = CRT");
  gp_.Resp().Conteudo().Add("001-000 = 7");
  for (const std::string& linha : transacao) gp_.Resp().Conteudo().Add(linha);
  gp_.Resp().ConteudoToProperty();

  EXPECT_TRUE(gp_.CNC());

  // The response's 000 CRT and 001 7 give way to CNC and the manager's current sequence.
  std::vector<std::string> esperado = {"000-000 = CNC", "001-000 = " + std::to_string(gp_.IDSeq())};
  esperado.insert(esperado.end(), transacao.begin(), transacao.end());
  esperado.push_back("999-999 = 0");
  EXPECT_EQ(ArquivoDe(gerenciador.Requisicoes().back()).Conteudo(), esperado);

  // The form with arguments carries what it is given.
  EXPECT_TRUE(gp_.CNC("REDE", "4-5-6", TDateTime::FromParts(2024, 12, 31, 23, 59, 59),
                      Currency::FromCents(1250)));
  // 4-5-6 becomes 456, 31/12/2024 23:59:59 becomes 31122024 and 235959, and 12,50 becomes 1250
  // cents.
  EXPECT_EQ(ArquivoDe(gerenciador.Requisicoes().back()).Conteudo(),
            (std::vector<std::string>{"000-000 = CNC", "001-000 = " + std::to_string(gp_.IDSeq()),
                                      "003-000 = 1250", "010-000 = REDE", "012-000 = 456",
                                      "022-000 = 31122024", "023-000 = 235959", "999-999 = 0"}));
}

// An ADM whose response carries one receipt line reports that response to
// OnDepoisConfirmarTransacoes; a second run makes the report throw.
TEST_F(TrocaArquivosTest, ReceiptOfAnAdministrativeOperationIsPrintedAndReported) {
  // The fiscal-printer commands reach the host with the current manager's response.
  componente_.SetGPAtual(TZuCliSiTefTipo::gpCliSiTef);
  componente_.SetGPAtual(TZuCliSiTefTipo::gpTefDial);
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    GerenciadorPadraoFalso::Resposta resposta{StatusDe(requisicao), {}};
    // Field 028 gives one receipt line, 029 the line itself and 030 a message; the quotes around
    // LINHA 1 are not kept in the receipt image.
    if (Cabecalho(requisicao) == "ADM") {
      resposta.respostas.push_back(
          RespostaDe(requisicao, Linhas({"009-000 = 0", "028-000 = 1", "029-000 = \"LINHA 1\"",
                                         "030-000 = Retire o comprovante"})));
    }
    return resposta;
  });
  std::vector<std::string> relatados;
  bool falhar = false;
  componente_.OnDepoisConfirmarTransacoes = [&](TZuCliSiTefRespostasPendentes& lista) {
    for (int i = 0; i < lista.Count(); ++i) {
      // Each reported response is of the text-file kind.
      EXPECT_NE(dynamic_cast<const TZuCliSiTefRespTXT*>(&lista[i]), nullptr);
      relatados.push_back(lista[i].ImagemComprovante1aVia().at(0));
    }
    // Throws only after recording, so the second ADM still adds its line.
    if (falhar) throw Exception("host failure");
  };

  EXPECT_TRUE(gp_.ADM());
  EXPECT_EQ(relatados, std::vector<std::string>{"LINHA 1"});
  EXPECT_EQ(componente_.RespostasPendentes().Count(), 0);
  EXPECT_TRUE(mensagens_.empty());  // the special text goes with the receipt

  // A failure of the report still empties the list and removes the response file.
  falhar = true;
  // The report's exception reaches the caller of ADM, and relatados holds one line per run.
  EXPECT_THROW(gp_.ADM(), Exception);
  EXPECT_EQ(relatados.size(), 2u);
  EXPECT_EQ(componente_.RespostasPendentes().Count(), 0);
  EXPECT_FALSE(FileExists(gp_.ArqResp()));
  // The response state still ends as respConcluida.
  EXPECT_EQ(componente_.EstadoResp(), TZuCliSiTefRespEstado::respConcluida);
}

// The two requests differ only in the person type: a blank gives no 006 line, F gives 006-000 = F.
TEST_F(TrocaArquivosTest, ChequeRequestCarriesTheChequeData) {
  componente_.SetPathBackup(pasta_ + "TEF");
  std::filesystem::create_directories(componente_.PathBackup());
  componente_.SetAutoFinalizarCupom(false);
  // The backup is written from the current manager's response.
  componente_.SetGPAtual(TZuCliSiTefTipo::gpCliSiTef);
  componente_.SetGPAtual(TZuCliSiTefTipo::gpTefDial);
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    GerenciadorPadraoFalso::Resposta resposta{StatusDe(requisicao), {}};
    if (Cabecalho(requisicao) == "CHQ") {
      resposta.respostas.push_back(RespostaDe(requisicao, Linhas({"009-000 = 0"})));
    }
    return resposta;
  });
  struct Caso {
    char tipo_pessoa;
    std::vector<std::string> pessoa;
  };
  for (const Caso& caso : {Caso{' ', {}}, Caso{'F', {"006-000 = F"}}}) {
    SCOPED_TRACE(caso.tipo_pessoa);
    // DOC-9 is sent as 9, 45,50 as 4550 cents and 1 Feb 2025 as 01022025. The seven arguments from
    // 341 to 0 become fields 033 to 039, and the last argument, 001, puts no line in the file.
    EXPECT_TRUE(gp_.CHQ(Currency::FromCents(4550), "02", "DOC-9", "CMC7X", caso.tipo_pessoa,
                        "12345678900", TDateTime::FromParts(2025, 2, 1), "341", "1234", "5",
                        "67890", "1", "000042", "0", "001"));

    std::vector<std::string> esperado = {"000-000 = CHQ",
                                         "001-000 = " + std::to_string(gp_.IDSeq()), "002-000 = 9",
                                         "003-000 = 4550", "005-000 = CMC7X"};
    esperado.insert(esperado.end(), caso.pessoa.begin(), caso.pessoa.end());
    esperado.insert(esperado.end(),
                    {"007-000 = 12345678900", "008-000 = 01022025", "033-000 = 341",
                     "034-000 = 1234", "035-000 = 5", "036-000 = 67890", "037-000 = 1",
                     "038-000 = 000042", "039-000 = 0", "999-999 = 0"});
    EXPECT_EQ(ArquivoDe(gerenciador.Requisicoes().back()).Conteudo(), esperado);
    // Empties the pending list before the next case.
    componente_.RespostasPendentes().Clear();
  }
}

// A card payment of 30,00 and what becomes of it.
struct CasoPagamento {
  const char* nome;
  const char* status;           // of the response
  bool auto_efetuar_pagamento;  // the component registers the payment on the fiscal printer
  // The sale's total, set as the amount to pay before the payment starts.
  Currency total_venda;
  Currency pago_antes;                 // by an earlier pending card payment
  std::vector<int32_t> retornos_ecf;   // of each payment registration
  std::deque<TModalResult> respostas;  // to the yes/no questions
  // What CRT returns.
  bool resultado;
  std::vector<std::string> perguntas;     // yes/no questions asked
  std::vector<std::string> comandos_ecf;  // besides the payment registrations
  bool imprime;                           // the pending payments are printed and settled
  int canceladas;                         // responses reported by OnDepoisCancelarTransacoes
  int pendentes;                          // responses left in the pending list
  int32_t ordem_pagamento;                // of the payment's pending copy, when one is left
};

// ctest and gtest show a case by its name.
void PrintTo(const CasoPagamento& caso, std::ostream* os) { *os << caso.nome; }

// The yes/no question asked when registering the payment on the fiscal printer returns 0.
const std::string kImpressoraNaoResponde =
    "opmYesNo Impressora não responde\r\nDeseja imprimir novamente ?";
// The yes/no question asked when a refused payment was the rest of the sale.
const std::string kOutraFormaDePagamento =
    "opmYesNo Gostaria de continuar a transação com outra(s) forma(s) de pagamento ?";

class PagamentoTest : public TrocaArquivosTest,
                      public ::testing::WithParamInterface<CasoPagamento> {};

TEST_P(PagamentoTest, CardPayment) {
  const CasoPagamento& caso = GetParam();
  // 30,00 is 3000 cents, the amount every scripted response also reports in field 003.
  const Currency valor = Currency::FromCents(3000);
  componente_.SetPathBackup(pasta_ + "TEF");
  componente_.SetArqLOG(pasta_ + "componente.log");
  std::filesystem::create_directories(componente_.PathBackup());
  componente_.SetAutoEfetuarPagamento(caso.auto_efetuar_pagamento);
  // The fiscal-printer commands reach the host with the current manager's response.
  componente_.SetGPAtual(TZuCliSiTefTipo::gpCliSiTef);
  componente_.SetGPAtual(TZuCliSiTefTipo::gpTefDial);
  std::vector<std::string> comandos;
  // Records each command by name and always answers 1.
  componente_.OnComandaECF = [&](TZuCliSiTefOperacaoECF Operacao, TZuCliSiTefResp&,
                                 int32_t& Retorno) {
    comandos.push_back(std::string(Name(Operacao)));
    Retorno = 1;
  };
  // Each registration takes the next return from the case, so registrations must not outnumber the
  // list: front() on an empty deque is undefined.
  std::deque<int32_t> retornos_ecf(caso.retornos_ecf.begin(), caso.retornos_ecf.end());
  int registros = 0;
  componente_.OnComandaECFPagamento = [&](const std::string& Indice, Currency Valor,
                                          int32_t& Retorno) {
    EXPECT_EQ(Indice, "03");
    EXPECT_EQ(Valor, valor);
    ++registros;
    Retorno = retornos_ecf.front();
    retornos_ecf.pop_front();
  };
  componente_.OnInfoECF = [](TZuCliSiTefInfoECF, std::string& Retorno) { Retorno = "L"; };
  // Stays -1 when OnDepoisCancelarTransacoes is never called; otherwise holds the size of the list
  // it was given.
  int canceladas = -1;
  componente_.OnDepoisCancelarTransacoes = [&](TZuCliSiTefRespostasPendentes& lista) {
    canceladas = lista.Count();
  };
  TZuCliSiTefRespostasPendentes& pendentes = componente_.RespostasPendentes();
  pendentes.SetValorTotalAPagar(caso.total_venda);
  // An earlier pending payment counts toward the sale: FromCents(7000) has raw 700000, written as
  // 003-000 = 7000.
  if (caso.pago_antes > Currency()) {
    auto anterior = std::make_unique<TZuCliSiTefRespTXT>();
    anterior->Conteudo().Add("003-000 = " + std::to_string(caso.pago_antes.Raw() / 100));
    anterior->ConteudoToProperty();
    pendentes.Add(std::move(anterior));
  }
  // Answers the yes/no questions in order.
  respostas_sim_nao_ = caso.respostas;
  GerenciadorPadraoFalso gerenciador(pasta_, [&caso](TZuCliSiTefArquivo& requisicao) {
    GerenciadorPadraoFalso::Resposta resposta{StatusDe(requisicao), {}};
    // Only the CRT gets a response file, with the case's status; other requests get a status file
    // only.
    if (Cabecalho(requisicao) == "CRT") {
      resposta.respostas.push_back(
          RespostaDe(requisicao, Linhas({"003-000 = 3000", std::string("009-000 = ") + caso.status,
                                         "010-000 = REDE", "012-000 = 123456"})));
    }
    return resposta;
  });

  // CRT with index 03, which every payment registration must receive along with 30,00.
  EXPECT_EQ(gp_.CRT(valor, "03", "", "", "", "", "77", 0), caso.resultado);

  std::vector<std::string> perguntas;
  for (const std::string& mensagem : mensagens_) {
    // rfind at position 0 keeps only messages starting with opmYesNo.
    if (mensagem.rfind("opmYesNo", 0) == 0) perguntas.push_back(mensagem);
  }
  EXPECT_EQ(perguntas, caso.perguntas);
  EXPECT_EQ(comandos, caso.comandos_ecf);
  EXPECT_EQ(registros, static_cast<int>(caso.retornos_ecf.size()));
  const std::string log_componente = LeTudo(componente_.ArqLOG());
  // Printing the pending payments shows in the component's log as both FinalizarCupom and
  // ImprimirTransacoesPendentes, or neither.
  EXPECT_EQ(log_componente.find("FinalizarCupom") != std::string::npos, caso.imprime);
  EXPECT_EQ(log_componente.find("ImprimirTransacoesPendentes") != std::string::npos, caso.imprime);
  EXPECT_EQ(canceladas, caso.canceladas);
  ASSERT_EQ(pendentes.Count(), caso.pendentes);
  const bool aprovada = std::string(caso.status) == "0";
  // An approved payment is backed up first.
  EXPECT_EQ(FileExists(componente_.PathBackup() + "/ZuCliSiTef_TefTeste_001.tef"), aprovada);
  if (caso.pendentes > 0 && aprovada) {
    // The payment's own copy is the last in the pending list.
    const TZuCliSiTefResp& copia = pendentes[caso.pendentes - 1];
    EXPECT_NE(dynamic_cast<const TZuCliSiTefRespTXT*>(&copia), nullptr);
    EXPECT_EQ(copia.NSU(), "123456");
    EXPECT_EQ(copia.IndiceFPG_ECF(), "03");
    EXPECT_EQ(copia.ArqRespPendente(), gp_.ArqResp());
    EXPECT_EQ(copia.OrdemPagamento(), caso.ordem_pagamento);
    // A payment that stands keeps its response file until it is confirmed.
    EXPECT_TRUE(FileExists(gp_.ArqResp()));
  }
}

// With 100,00 to pay and 70,00 paid before, a refused 30,00 was the rest of the sale, so the
// operator is asked whether to go on. With 10,00 paid before, 90,00 remain and nothing is asked.
// Stopping cancels the coupon and reports the earlier payment undone; going on leaves it pending.
// When 30,00 covers a 30,00 sale, printing shows in the log and nothing stays pending.
INSTANTIATE_TEST_SUITE_P(
    Casos, PagamentoTest,
    ::testing::Values(CasoPagamento{"registered at the second attempt",
                                    "0",
                                    true,
                                    Currency::FromCents(10000),
                                    Currency(),
                                    {0, 1},
                                    {mrYes},
                                    true,
                                    {kImpressoraNaoResponde},
                                    {},
                                    false,
                                    -1,
                                    1,
                                    2},
                      CasoPagamento{"registration given up: coupon cancelled, payment undone",
                                    "0",
                                    true,
                                    Currency::FromCents(10000),
                                    Currency(),
                                    {0},
                                    {mrNo},
                                    false,
                                    {kImpressoraNaoResponde},
                                    {"opeCancelaCupom"},
                                    false,
                                    1,
                                    0,
                                    0},
                      CasoPagamento{"the whole sale paid: the pending payments are printed",
                                    "0",
                                    false,
                                    Currency::FromCents(3000),
                                    Currency(),
                                    {},
                                    {},
                                    true,
                                    {},
                                    {},
                                    true,
                                    -1,
                                    0,
                                    0},
                      CasoPagamento{"refused, the rest of the sale: the operator stops",
                                    "05",
                                    false,
                                    Currency::FromCents(10000),
                                    Currency::FromCents(7000),
                                    {},
                                    {mrNo},
                                    false,
                                    {kOutraFormaDePagamento},
                                    {"opeCancelaCupom"},
                                    false,
                                    1,
                                    0,
                                    0},
                      CasoPagamento{"refused, the rest of the sale: the operator goes on",
                                    "05",
                                    false,
                                    Currency::FromCents(10000),
                                    Currency::FromCents(7000),
                                    {},
                                    {mrYes},
                                    false,
                                    {kOutraFormaDePagamento},
                                    {},
                                    false,
                                    -1,
                                    1,
                                    0},
                      CasoPagamento{"refused, more to pay: nothing asked",
                                    "05",
                                    false,
                                    Currency::FromCents(10000),
                                    Currency::FromCents(1000),
                                    {},
                                    {},
                                    false,
                                    {},
                                    {},
                                    false,
                                    -1,
                                    1,
                                    0}),
    [](const ::testing::TestParamInfo<CasoPagamento>& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so every other
      // character becomes _, e.g. registered_at_the_second_attempt.
      std::string nome;
      for (const char c : std::string(info.param.nome)) {
        nome += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return nome;
    });

}  // namespace
}  // namespace kestrom
