// The request operations against the simulator library: what each sends to CliSiTef, its
// preset answers, the final status and the refusal of a second request.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_dialogue/dialogo_fixture.h"
#include "clisitef_records/relogio_fixo.h"
#include "platform/datetime.h"

// Table rows and scripted answers name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kestrom::dialogue_test {
namespace {

using test::FieldAnswer;
using test::MenuAnswer;

using RequisicoesTest = DialogoTest;

// A start status of 0 goes straight to post-processing: no ContinuaFuncaoSiTefInterativo call, one
// state change to respProcessando and no message shown.
TEST_F(RequisicoesTest, StartStatusZeroSkipsTheLoopAndRunsThePostProcessing) {
  InicioImediato(0);
  EXPECT_TRUE(ADM());
  EXPECT_TRUE(host_.Journal("ContinuaFuncaoSiTefInterativo").empty());
  ASSERT_EQ(host_.Calls("OnMudaEstadoResp").size(), 1u);
  EXPECT_EQ(host_.Calls("OnMudaEstadoResp")[0].operation, "respProcessando");
  EXPECT_TRUE(host_.Calls("OnExibeMsg").empty());
}

// Each row ends the request with a failure, either at the start or as the final status of a
// dialogue. The operator sees the text with opmExcept, and the post-processing does not run.
TEST_F(RequisicoesTest, FailureStatusIsShownAndTheRequestReturnsFalse) {
  struct Caso {
    int start_status;  // 10000: a one-step dialogue that ends with final_status
    int final_status;
    const char* texto;
  };
  const Caso casos[] = {
      {-5, 0,
       "Não foi possivel realizar a conexão com o servidor SiTef\r\nPor favor tente mais "
       "tarde..."},
      {10000, 5, "Negada pelo autorizador (5)"},
      {10000, -43, "Operadora do cartão de crédito off-line (-43)"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.texto);
    if (caso.start_status == 10000) {
      // 10000 is never sent: it only selects this branch, where one message step runs before
      // final_status ends the dialogue.
      Dialogo(R"([{"cmd": 3, "text": "Processando"}])", caso.final_status);
    } else {
      InicioImediato(caso.start_status);
    }
    host_.ClearJournal();
    host_.calls.clear();
    EXPECT_FALSE(ADM());
    const std::vector<HostCall> mensagens = host_.Calls("OnExibeMsg");
    ASSERT_FALSE(mensagens.empty());
    // Final statuses are shown with their code in parentheses, as in "(5)" and "(-43)"; the start
    // failure -5 has its own text without a code.
    EXPECT_EQ(mensagens.back().operation, "opmExcept");
    EXPECT_EQ(mensagens.back().text, caso.texto);
    EXPECT_TRUE(host_.Calls("OnMudaEstadoResp").empty()) << "post-processing ran";
    // Two continue calls for the one-step dialogue, none when the start itself fails.
    EXPECT_EQ(host_.Journal("ContinuaFuncaoSiTefInterativo").size(),
              caso.start_status == 10000 ? 2u : 0u);
  }
}

// Each row runs one operation and gives its expected function code, the amount as text and in
// cents, and the restrictions. CRT's function code comes from SetOperacaoCRT, and CRT and ADM take
// SetRestricoes in place of their defaults.
TEST_F(RequisicoesTest, EachOperationSendsItsFunctionValueDocumentAndRestrictions) {
  struct Caso {
    const char* nome;
    std::function<void(CliSiTefTestHost&)> operacao;
    int funcao;
    const char* header;
    const char* valor;
    const char* centavos;
    const char* restricoes;
  };
  const Caso casos[] = {
      {"CRT_12.345",
       [](CliSiTefTestHost& h) { h.Zu().CRT(Reais(12.345), "01", "", 0, "", "", "", ""); }, 3,
       "CRT", "12,35", "1235", "[10];"},
      {"CRT_10", [](CliSiTefTestHost& h) { h.Zu().CRT(Reais(10), "01", "", 0, "", "", "", ""); }, 3,
       "CRT", "10,00", "1000", "[10];"},
      {"CRT_restricoes",
       [](CliSiTefTestHost& h) {
         h.Tef().SetRestricoes("[27;28]");
         h.Zu().CRT(Reais(1), "01", "", 0, "", "", "", "");
       },
       3, "CRT", "1,00", "100", "[27;28]"},
      {"CHQ",
       [](CliSiTefTestHost& h) {
         h.Zu().CHQ(Reais(50), "02", "", "", 'F', "", TDateTime(), "", "", "", "", "", "", "", "");
       },
       1, "CHQ", "50,00", "5000", "[15;25]"},
      {"ADM", [](CliSiTefTestHost& h) { h.Zu().ADM(TZuCliSiTefTipo::gpCliSiTef); }, 110, "ADM",
       "0,00", "0", ""},
      {"ADM_restricoes",
       [](CliSiTefTestHost& h) {
         h.Tef().SetRestricoes("[27;28]");
         h.Zu().ADM(TZuCliSiTefTipo::gpCliSiTef);
       },
       110, "ADM", "0,00", "0", "[27;28]"},
      {"ATV", [](CliSiTefTestHost& h) { h.Zu().ATV(TZuCliSiTefTipo::gpCliSiTef); }, 111, "ATV",
       "0,00", "0", ""},
      {"CNC",
       [](CliSiTefTestHost& h) {
         h.Zu().CNC("REDE", "654321", TDateTime::FromParts(2025, 3, 5), Reais(12.5));
       },
       200, "CNC", "0,00", "0", ""},
  };
  // The fixed clock gives the document number: 14×3600 + 30×60 + 15 = 52215, with date 20250310
  // and time 143015.
  const ComRelogio relogio(TDateTime::FromParts(2025, 3, 10, 14, 30, 15));
  // Every start answers -3 at once, so each operation stops after what it sent to
  // IniciaFuncaoSiTefInterativo, which is all this test checks.
  InicioImediato(-3);
  host_.Tef().SetOperacaoCRT(3);
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Reset for every row, because the rows that call SetRestricoes would otherwise carry [27;28]
    // into the rows after them, such as ATV after ADM_restricoes.
    host_.Tef().SetRestricoes("");
    host_.ClearJournal();
    caso.operacao(host_);

    const std::vector<JournalEntry> inicio = host_.Journal("IniciaFuncaoSiTefInterativo");
    ASSERT_EQ(inicio.size(), 1u);
    EXPECT_EQ(inicio[0].Int("function"), caso.funcao);
    EXPECT_EQ(inicio[0]["value"], caso.valor);
    EXPECT_EQ(inicio[0]["document"], "52215");  // 14:30:15 in seconds
    EXPECT_EQ(inicio[0]["date"], "20250310");
    EXPECT_EQ(inicio[0]["time"], "143015");
    EXPECT_EQ(inicio[0]["operator"], "Caixa 1");
    EXPECT_EQ(inicio[0]["restrictions"], caso.restricoes);
    // The stored response keeps the request in field 899: sequence 100 holds the header, 101 and
    // 102 the document, and 103 the amount in cents.
    EXPECT_EQ(Armazenado(899, 100), caso.header);
    EXPECT_EQ(Armazenado(899, 101), "52215");
    EXPECT_EQ(Armazenado(899, 102), "52215");
    EXPECT_EQ(Armazenado(899, 103), caso.centavos);
    // The log line repeats every value the start received.
    EXPECT_NE(host_.Log().find(std::string("*** IniciaFuncaoSiTefInterativo. Modalidade: ") +
                               std::to_string(caso.funcao) + " Valor: " + caso.valor +
                               " Documento: 52215 Data: 20250310 Hora: 143015 Operador: Caixa 1 "
                               "Restricoes: " +
                               caso.restricoes),
              std::string::npos);
  }
}

// The amount reaches CliSiTef as given: written with two decimals (halves away from zero) only in
// the text the library receives. The last three rows used to change on the way: through a
// double (to ...,43 and ...,37) and, for the largest amount, by an overflow.
TEST_F(RequisicoesTest, AmountsReachCliSiTefExactly) {
  // Currency holds four decimals. FromRaw(150) is 0,0150, a half cent that rounds up to 0,02.
  // FromRaw(123450) is 12,3450, a tie that goes to 12,35. INT64_MAX is 922337203685477,5807,
  // written as 922337203685477,58 and 92233720368547758 cents.
  const struct {
    const char* nome;
    Currency valor;
    const char* texto;
    const char* centavos;
  } casos[] = {
      {"one cent", Currency::FromCents(1), "0,01", "1"},
      {"half a cent up", Currency::FromRaw(150), "0,02", "2"},
      {"tie away from zero", Currency::FromRaw(123450), "12,35", "1235"},
      {"below the tie", Currency::FromRaw(123449), "12,34", "1234"},
      {"whole", Currency::FromCents(1000), "10,00", "1000"},
      {"millions", Currency::FromCents(123456789), "1234567,89", "123456789"},
      {"beyond double's exact range", Currency::FromRaw(2748779077374249), "274877907737,42",
       "27487790773742"},
      {"whole cents beyond it", Currency::FromRaw(576460752303423800), "57646075230342,38",
       "5764607523034238"},
      {"the largest amount", Currency::FromRaw(INT64_MAX), "922337203685477,58",
       "92233720368547758"},
  };
  // Starts fail at once, so only the start's arguments and the stored amount are checked.
  InicioImediato(-3);
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    host_.ClearJournal();
    host_.Zu().CRT(caso.valor, "01", "", 0, "", "", "", "");
    const std::vector<JournalEntry> inicio = host_.Journal("IniciaFuncaoSiTefInterativo");
    ASSERT_EQ(inicio.size(), 1u);
    EXPECT_EQ(inicio[0]["value"], caso.texto);
    EXPECT_EQ(Armazenado(899, 103), caso.centavos);
  }
}

// The menu callback tries a CRT while the ADM is still in its dialogue; that CRT throws and never
// starts, and the ADM goes on to its end.
TEST_F(RequisicoesTest, SecondRequestFromACallbackIsRefusedAndTheFirstGoesOn) {
  Dialogo(R"([{"cmd": 21, "text": "1:Credito;2:Debito;"}, {"cmd": 3, "text": "Aprovada"}])");
  host_.ClearJournal();
  std::string recusa;
  host_.on_call = [&](const HostCall& call) {
    if (call.callback != "OnExibeMenu") return;
    try {
      host_.Zu().CRT(Reais(10), "01", "", 0, "", "", "", "");
    } catch (const Exception& e) {
      recusa = e.what();
    }
  };
  // Item 1 picks the second option, 2:Debito, so "2" is sent; the empty answer that follows goes
  // with the Aprovada step.
  host_.script.menus = {{.item = 1}};
  EXPECT_TRUE(ADM());
  EXPECT_EQ(recusa, "Requisição anterior não concluida");
  EXPECT_EQ(host_.Journal("IniciaFuncaoSiTefInterativo").size(), 1u);
  EXPECT_EQ(Enviados(), (std::vector<Envio>{{0, "2"}, {0, ""}}));
  // The stored header is still ADM, so the refused CRT left the response untouched.
  EXPECT_EQ(Armazenado(899, 100), "ADM");
}

// Each scripted question is answered from the CHQ arguments without prompting the operator. The
// person type goes as 1 for J and 0 for F, the document reduced to digits and the date as
// DDMMYYYY. The cheque step gets 0: plus the fixed-width cheque data when no CMC7 is given, else
// 1: plus the CMC7.
TEST_F(RequisicoesTest, ChequePresetsAnswerTheChequeQuestions) {
  Dialogo(R"([{"cmd": 30, "field": 501}, {"cmd": 30, "field": 502}, {"cmd": 30, "field": 506},
              {"cmd": 31, "field": 517, "text": "Dados do cheque"}])");
  struct Caso {
    const char* nome;
    const char* cmc7;
    char tipo_pessoa;
    const char* documento;
    TDateTime data;
    std::vector<Envio> enviados;
  };
  const Caso casos[] = {
      {"sem_cmc7",
       "",
       'J',
       " 12.345.678/0001-99 ",
       TDateTime::FromParts(2025, 4, 15),
       {{0, "1"}, {0, "12345678000199"}, {0, "15042025"}, {0, "0:00134101234000000567890000420"}}},
      {"com_cmc7",
       "<34191234<0012345678>123456789012:",
       'F',
       "123.456.789-09",
       TDateTime::FromParts(2025, 4, 16),
       {{0, "0"},
        {0, "12345678909"},
        {0, "16042025"},
        {0, "1:<34191234<0012345678>123456789012:"}}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    host_.ClearJournal();
    host_.calls.clear();
    EXPECT_TRUE(host_.Zu().CHQ(Reais(50), "02", "", caso.cmc7, caso.tipo_pessoa, caso.documento,
                               caso.data, " 341 ", "123", "4", "5678", "9", "42", "0", "1"));
    EXPECT_EQ(Enviados(), caso.enviados);
    // No prompt reaches the operator: every answer came from a preset.
    EXPECT_EQ(Prompts(host_.calls), std::vector<std::string>{});
  }
}

// Each preset is offered as the question's entry and sent unchanged: 12,50 for the value, 654321
// for the NSU and 05032025 for the date, whose time of day is left out.
TEST_F(RequisicoesTest, CancellationPresetsReachTheQuestionsAsTheirFirstAnswer) {
  Dialogo(R"([{"cmd": 34, "field": 146, "text": "Valor"}, {"cmd": 30, "field": 516, "text": "NSU"},
              {"cmd": 30, "field": 515, "text": "Data"}])");
  host_.ClearJournal();
  EXPECT_TRUE(
      host_.Zu().CNC("REDE", "654321", TDateTime::FromParts(2025, 3, 5, 14, 20), Reais(12.5)));
  EXPECT_EQ(Enviados(), (std::vector<Envio>{{0, "12,50"}, {0, "654321"}, {0, "05032025"}}));
  const std::vector<HostCall> campos = host_.Calls("OnObtemCampo");
  ASSERT_EQ(campos.size(), 3u);
  EXPECT_EQ(campos[0].entry, "12,50");
  EXPECT_EQ(campos[1].entry, "654321");
  EXPECT_EQ(campos[2].entry, "05032025");
  // The value is preset for both 146 and 147, listed in field order.
  EXPECT_EQ(host_.Tef().Respostas(),
            (std::vector<std::string>{"146=12,50", "147=12,50", "515=05032025", "516=654321"}));
}

// Function 201 presets the value fields before the start, which then fails with -3, so CRT returns
// false.
TEST_F(RequisicoesTest, ValueModalityPresetsTheValueFields) {
  InicioImediato(-3);
  host_.Tef().SetOperacaoCRT(201);
  EXPECT_FALSE(CRT(25));
  EXPECT_EQ(host_.Tef().Respostas(), (std::vector<std::string>{"146=25,00", "147=25,00"}));
}

// Only SetGPAtual is called, without initialising the library, so ADM throws before calling
// CliSiTef and leaves nothing waiting or started.
TEST_F(RequisicoesTest, RequestWithoutTheLibraryFailsInsteadOfCallingIt) {
  host_.Zu().SetGPAtual(TZuCliSiTefTipo::gpCliSiTef);
  try {
    ADM();
    FAIL() << "a request ran without the library";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Erro ao iniciar \"TEF\"");
  }
  EXPECT_FALSE(host_.Zu().AguardandoResposta());
  EXPECT_THROW(host_.Tef().VerificarIniciouRequisicao(), EZuCliSiTefErro);
}

// VerificarIniciouRequisicao throws until a start has been made; even a start that fails with -3
// counts.
TEST_F(RequisicoesTest, NoRequestIsRecognisedBeforeTheFirstStart) {
  InicioImediato(-3);
  try {
    host_.Tef().VerificarIniciouRequisicao();
    FAIL() << "no request was started yet";
  } catch (const EZuCliSiTefErro& e) {
    EXPECT_STREQ(e.what(), "Nenhuma Requisição Iniciada");
  }
  EXPECT_FALSE(ADM());
  EXPECT_NO_THROW(host_.Tef().VerificarIniciouRequisicao());
}

}  // namespace
}  // namespace kestrom::dialogue_test
