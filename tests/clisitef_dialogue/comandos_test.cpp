// The command loop against the simulator library: scripted dialogues, what the host was asked
// and what the library was told.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_dialogue/dialogo_fixture.h"
#include "platform/currency.h"
#include "platform/datetime.h"

// Table rows and scripted answers name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kestrom::dialogue_test {
namespace {

using test::FieldAnswer;
using test::MenuAnswer;

// Expected prompt texts shared by several cases. The screen-clear calls carry empty text after the
// trailing space.
constexpr char kCancelado[] = "OnExibeMsg opmExcept Operação cancelada pelo operador";
constexpr char kRemoveOperador[] = "OnExibeMsg opmRemoverMsgOperador ";
constexpr char kRemoveCliente[] = "OnExibeMsg opmRemoverMsgCliente ";

// One scripted dialogue: the simulator's steps, the host's setup and request, and what must come
// out of it.
struct Caso {
  const char* nome;
  // JSON array of the simulator's steps; the dialogue ends with status 0 after them.
  const char* passos;
  // Settings and scripted answers of the host; nothing by default.
  std::function<void(CliSiTefTestHost&)> preparar;
  // Runs the request; ADM by default.
  std::function<bool(DialogoTest&)> requisicao;
  // For each step, the code sent to the library and its data. A final code of -1 marks an
  // interrupted dialogue, for which ScriptedDialogues expects the request to fail.
  std::vector<Envio> enviados;
  // The host callbacks in call order, in the form Prompts produces.
  std::vector<std::string> prompts;
  // Field code -> value stored in the response.
  std::map<int, std::string> armazenados;
};

// Gives the case table a way to run ADM and CRT through a DialogoTest reference. RodarCRT always
// passes 25 as CRT's first argument.
class ComandosTest : public DialogoTest {
 public:
  bool RodarADM() { return ADM(); }
  bool RodarCRT(const std::string& cartao, const std::string& vencimento, const std::string& cvv,
                const std::string& parcelas) {
    return CRT(25, cartao, vencimento, cvv, parcelas);
  }
};

std::function<bool(DialogoTest&)> CRTCom(std::string cartao, std::string vencimento,
                                         std::string cvv, std::string parcelas) {
  // The downcast holds because the table only runs inside ComandosTest, where the fixture object
  // is a ComandosTest.
  return [=](DialogoTest& t) {
    return static_cast<ComandosTest&>(t).RodarCRT(cartao, vencimento, cvv, parcelas);
  };
}

std::function<void(CliSiTefTestHost&)> ModalidadeCRT(int modalidade) {
  return [modalidade](CliSiTefTestHost& h) { h.Tef().SetOperacaoCRT(modalidade); };
}

const std::vector<Caso>& Casos() {
  // The table is built once on first use and shared by every pass of ScriptedDialogues.
  static const std::vector<Caso> casos = {
      {.nome = "mensagens_titulo_e_comandos_desconhecidos",
       .passos = R"([{"cmd": 1, "text": "Insira@o cartao"}, {"cmd": 2, "text": "Digite/na senha"},
                     {"cmd": 3, "text": "Aguarde"}, {"cmd": 11}, {"cmd": 12}, {"cmd": 13},
                     {"cmd": 4, "text": "Escolha a rede"},
                     {"cmd": 21, "text": "1:Rede A;2:Rede B;"}, {"cmd": 14},
                     {"cmd": 21, "text": "1:Sim;Outra;"}, {"cmd": 99}, {"cmd": -4}])",
       .preparar =
           [](CliSiTefTestHost& h) {
             // Menu items are zero-based, and the sent code is the text before ':'. Item 1 on
             // "Rede A;Rede B" sends "2", while on "1:Sim;Outra;" the second option has no code
             // and sends "". Commands 1, 2 and 3 show text to the operator, the customer or both,
             // with "@" and "/n" turned into CRLF. Commands 11 to 13 clear the screens. The title
             // from command 4 is shown before the next menu until command 14 clears it. Unknown
             // commands get continue and empty data with no callback.
             h.script.menus = {{.item = 1}, {.item = 1}};
           },
       .enviados = {{0, ""},
                    {0, ""},
                    {0, ""},
                    {0, ""},
                    {0, ""},
                    {0, ""},
                    {0, ""},
                    {0, "2"},
                    {0, ""},
                    {0, ""},
                    {0, ""},
                    {0, ""}},
       .prompts = {"OnExibeMsg opmExibirMsgOperador Insira\r\no cartao",
                   "OnExibeMsg opmExibirMsgCliente Digite\r\na senha",
                   "OnExibeMsg opmExibirMsgOperador Aguarde",
                   "OnExibeMsg opmExibirMsgCliente Aguarde", kRemoveOperador, kRemoveCliente,
                   kRemoveOperador, kRemoveCliente, "OnExibeMenu Escolha a rede: 1:Rede A|2:Rede B",
                   "OnExibeMenu : 1:Sim|Outra"}},
      {.nome = "confirmacao",
       .passos = R"([{"cmd": 20}, {"cmd": 20, "text": "Confirma o cancelamento?  "}])",
       .preparar =
           [](CliSiTefTestHost& h) {
             // Command 20 without text asks "CONFIRMA ?", and trailing spaces are trimmed from a
             // given text. mrNo sends "1" and mrYes sends "0".
             h.script.yes_no = {mrNo, mrYes};
           },
       .enviados = {{0, "1"}, {0, "0"}},
       .prompts = {"OnExibeMsg opmYesNo CONFIRMA ?",
                   "OnExibeMsg opmYesNo Confirma o cancelamento?"}},
      {.nome = "menu_volta_e_depois_escolha_fora_da_lista_interrompe",
       .passos = R"([{"cmd": 21, "text": "1:Cartao Credito;2:Cartao Debito;"}])",
       .preparar =
           [](CliSiTefTestHost& h) {
             // Going back sends code 1, clears both screens and shows the menu again. Choosing
             // item 5, outside the two options, sends -1, clears the screens and reports the
             // cancellation.
             h.script.menus = {{.voltar = true}, {.item = 5}};
           },
       .enviados = {{1, ""}, {-1, ""}},
       .prompts = {"OnExibeMenu : 1:Cartao Credito|2:Cartao Debito", kRemoveOperador,
                   kRemoveCliente, "OnExibeMenu : 1:Cartao Credito|2:Cartao Debito",
                   kRemoveOperador, kRemoveCliente, kCancelado}},
      {.nome = "menus_respondidos_no_debito",
       .passos = R"([{"cmd": 21, "text": "1:Magnetico/Chip;2:Digitado;"},
                     {"cmd": 21, "text": "1:VISA ELECTRON;2:VISA;"},
                     {"cmd": 21, "text": "1:A Vista;2:Pre-datado;"}])",
       .preparar = ModalidadeCRT(2),
       .enviados = {{0, "1"}, {0, "1"}, {0, "1"}}},
      {.nome = "menus_do_credito_a_vista",
       .passos = R"([{"cmd": 21, "text": "1:Magnetico/Chip;2:Digitado;"},
                     {"cmd": 21, "text": "1:A Vista;2:Parcelado pelo Estabelecimento;"},
                     {"cmd": 21, "text": "1:VISA ELECTRON;2:VISA;"}])",
       .preparar =
           [](CliSiTefTestHost& h) {
             // With modality 3 and instalments "01", the card-entry and cash menus are answered
             // without asking ("1", "1"). Only the brand menu reaches the host, where item 1 sends
             // "2".
             h.Tef().SetOperacaoCRT(3);
             h.script.menus = {{.item = 1}};
           },
       .requisicao = CRTCom("", "", "", "01"),
       .enviados = {{0, "1"}, {0, "1"}, {0, "2"}},
       .prompts = {"OnExibeMenu : 1:VISA ELECTRON|2:VISA"}},
      {.nome = "parcelas_03_sem_perguntar",
       .passos = R"([{"cmd": 21, "text": "1:A Vista;2:Parcelado pelo Estabelecimento;"},
                     {"cmd": 30, "field": 505, "min": 1, "max": 2,
                      "text": "Forneca o numero de parcelas"}])",
       .preparar = ModalidadeCRT(3),
       .requisicao = CRTCom("", "", "", "03"),
       .enviados = {{0, "2"}, {0, "03"}},
       .armazenados = {{505, "03"}}},
      {.nome = "parcelas_0_perguntadas_e_usadas_no_menu",
       .passos = R"([{"cmd": 30, "field": 505, "min": 1, "max": 2,
                      "text": "Forneca o numero de parcelas"},
                     {"cmd": 21, "text": "1:A Vista;2:Parcelado pelo Estabelecimento;"}])",
       .preparar =
           [](CliSiTefTestHost& h) {
             h.Tef().SetOperacaoCRT(3);
             // With instalments "0", field 505 is asked of the host, and its answer "01" then
             // picks "1" on the cash/instalment menu. The previous case, with "03", sent "2" there
             // and the field without asking.
             h.script.fields = {{.resposta = "01"}};
           },
       .requisicao = CRTCom("", "", "", "0"),
       .enviados = {{0, "01"}, {0, "1"}},
       .prompts = {"OnObtemCampo tcString 505 1-2 Forneca o numero de parcelas"},
       .armazenados = {{505, "01"}}},
      {.nome = "cartao_digitado",
       .passos = R"([{"cmd": 30, "field": 512, "text": "Numero do cartao"},
                     {"cmd": 30, "field": 513, "text": "Vencimento MMAA"},
                     {"cmd": 30, "field": 514, "text": "Codigo de seguranca"},
                     {"cmd": 30, "field": 530, "text": "Outro dado"}])",
       .requisicao = CRTCom("4111111111111111", "1230", "123", ""),
       .enviados = {{0, "4111111111111111"}, {0, "1230"}, {0, "123"}, {0, ""}},
       .armazenados = {{512, "4111111111111111"}, {513, "1230"}, {514, " "}}},
      {.nome = "cartao_lido_pergunta_codigo_de_seguranca_e_campos",
       .passos = R"([{"cmd": 30, "field": 514, "min": 3, "max": 4,
                      "text": "Codigo de seguranca"},
                     {"cmd": 30, "field": 530, "min": 1, "max": 20, "text": "Nome"}])",
       .preparar =
           [](CliSiTefTestHost& h) {
             // An empty card number makes the security code a tcSeguranca prompt, and field 514 is
             // stored as a single space, as in the typed-card case. Field 530 is stored in the
             // ANSI code page, hence the escaped byte.
             h.script.fields = {{.resposta = "999"}, {.resposta = "JOSÉ"}};
           },
       .requisicao = CRTCom("", "", "", ""),
       .enviados = {{0, "999"}, {0, "JOSÉ"}},
       .prompts = {"OnObtemCampo tcSeguranca 514 3-4 Codigo de seguranca",
                   "OnObtemCampo tcString 530 1-20 Nome"},
       .armazenados = {{514, " "}, {530, "JOS\\xC9"}}},
      {.nome = "dados_do_cancelamento",
       .passos = R"([{"cmd": 30, "field": 515}, {"cmd": 30, "field": 516},
                     {"cmd": 30, "field": 146}, {"cmd": 34, "field": 146}])",
       .preparar =
           [](CliSiTefTestHost& h) {
             // While cancelling, fields 515, 516 and 146 are answered from these values without
             // asking. The date goes as day, month and four-digit year with no separators, and
             // 12.5 goes as "12,50" for both commands 30 and 34.
             h.Tef().SetCancelandoTransacaoTEF(true);
             h.Tef().SetCancelandoTransacaoNSU("654321");
             h.Tef().SetCancelandoTransacaoDATA(TDateTime::FromParts(2025, 3, 5, 14, 20));
             h.Tef().SetCancelandoTransacaoVALOR(Currency::FromDouble(12.5));
           },
       .enviados = {{0, "05032025"}, {0, "654321"}, {0, "12,50"}, {0, "12,50"}},
       .armazenados = {{515, "05032025"}, {516, "654321"}, {146, "12,50"}}},
      {.nome = "valores_normalizados_e_taxas",
       .passos = R"([{"cmd": 34, "field": 130, "min": 1, "max": 9, "text": "Valor do saque"},
                     {"cmd": 34, "field": 130, "text": "Forneca a taxa de embarque"},
                     {"cmd": 34, "field": 130, "text": "VISA ELECTRON\nSAQUE"},
                     {"cmd": 34, "field": 130, "text": "Forneca a taxa de servico"},
                     {"cmd": 34, "field": 130, "text": "Valor do saque"}])",
       .preparar =
           [](CliSiTefTestHost& h) {
             h.Zu().SetFornecerTaxaDeServico(true);
             // Value answers go out with a comma and two decimals: "12.5" gives "12,50" and "7"
             // gives "7,00". "1.234,5" does not convert and gives "0,00". The boarding-tax step
             // and the card-text step are answered "0,00" without asking. With no min or max, the
             // prompt shows 0-0.
             h.script.fields = {{.resposta = "12.5"}, {.resposta = "1.234,5"}, {.resposta = "7"}};
           },
       .enviados = {{0, "12,50"}, {0, "0,00"}, {0, "0,00"}, {0, "0,00"}, {0, "7,00"}},
       .prompts = {"OnObtemCampo tcCurrency 130 1-9 Valor do saque",
                   "OnObtemCampo tcCurrency 130 0-0 Forneca a taxa de servico",
                   "OnObtemCampo tcCurrency 130 0-0 Valor do saque"}},
      {.nome = "aguardar_tecla_volta_com_cada_texto",
       .passos = R"([{"label": "m", "cmd": 21, "text": "1:Negada;2:Repetida;3:Tecla;4:Fim;",
                      "branch": {"1": "u", "2": "t", "3": "e", "4": "end"}},
                     {"label": "u", "cmd": 22, "text": " Unauthorized"},
                     {"label": "t", "cmd": 22, "text": "Transacao ja efetuada"},
                     {"label": "e", "cmd": 22}])",
       .preparar =
           [](CliSiTefTestHost& h) {
             // Each item leads to one command 22 step and back to the menu, and item 3 ends the
             // dialogue. " Unauthorized" is shown as given, the repeated-transaction text becomes
             // a fuller opmOK message, and an empty text shows nothing. Each step is answered with
             // code 1, followed by screen clears.
             h.script.menus = {{.item = 0}, {.item = 1}, {.item = 2}, {.item = 3}};
           },
       .enviados = {{0, "1"}, {1, ""}, {0, "2"}, {1, ""}, {0, "3"}, {1, ""}, {0, "4"}},
       .prompts = {"OnExibeMenu : 1:Negada|2:Repetida|3:Tecla|4:Fim",
                   "OnExibeMsg opmExcept  Unauthorized", kRemoveOperador, kRemoveCliente,
                   "OnExibeMenu : 1:Negada|2:Repetida|3:Tecla|4:Fim",
                   "OnExibeMsg opmOK Transação já efetuada no sitef\r\nImprima o ultimo "
                   "comprovante de pagamento e informe o pagamento manual.",
                   kRemoveOperador, kRemoveCliente,
                   "OnExibeMenu : 1:Negada|2:Repetida|3:Tecla|4:Fim", kRemoveOperador,
                   kRemoveCliente, "OnExibeMenu : 1:Negada|2:Repetida|3:Tecla|4:Fim"}},
      {.nome = "espera_interrompida",
       .passos = R"([{"cmd": 23, "repeat": 3}])",
       .preparar =
           [](CliSiTefTestHost& h) {
             // The first wait answer, false, continues. The second, true, interrupts, so -1 is
             // sent and the third repeat never runs.
             h.script.waits = {false, true};
           },
       .enviados = {{0, ""}, {-1, ""}},
       .prompts = {"OnAguardaResp 23 0", "OnAguardaResp 23 0", kRemoveOperador, kRemoveCliente,
                   kCancelado}},
      {.nome = "qrcode",
       .passos = R"([{"cmd": 50, "field": 584, "text": "00020101021226870014br.gov.bcb.pix"},
                     {"cmd": 50, "field": 585, "text": "ignorado"},
                     {"cmd": 52, "field": 4128, "text": "Leia o QR Code@com o app"},
                     {"cmd": 52, "field": 1, "text": "PIX/nrecebido"}])",
       .enviados = {{0, ""}, {0, ""}, {0, ""}, {0, ""}},
       .prompts = {"OnExibeQRCode 00020101021226870014br.gov.bcb.pix",
                   "OnExibeMsg opmQRCode Leia o QR Code\r\ncom o app",
                   "OnExibeMsg opmExibirMsgOperador PIX\r\nrecebido",
                   "OnExibeMsg opmExibirMsgCliente PIX\r\nrecebido"}},
      {.nome = "valores_armazenados",
       .passos =
           R"([{"cmd": 0, "field": 15, "text": "1"}, {"cmd": 0, "field": 131, "text": "00005"},
                     {"cmd": 0, "field": 132, "text": "00001"},
                     {"cmd": 0, "field": 134, "text": "9000123"},
                     {"cmd": 0, "field": 135, "text": "715204"},
                     {"cmd": 0, "field": 500, "text": "Senha do supervisor"},
                     {"cmd": 0, "field": 732, "text": "Cartao@invalido"},
                     {"cmd": 0, "field": 800, "text": "ABCDEF0123"},
                     {"cmd": 0, "field": 157, "text": "Loja \u00c1gua  "}])",
       .enviados =
           {{0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}},
       .prompts = {"OnObterSenha Senha do supervisor",
                   "OnExibeMsg opmExibirMsgOperador Cartao\r\ninvalido"},
       .armazenados = {{15, "True"},
                       {131, "00005"},
                       {135, "715204"},
                       {800, "ABCDEF0123"},
                       {157, "Loja \\xC1gua"}}},
      {.nome = "senha_volta",
       .passos = R"([{"cmd": 30, "field": 500, "text": "Senha"}])",
       .preparar =
           [](CliSiTefTestHost& h) {
             // Going back at the password prompt sends code 1, clears the screens and asks again.
             // The second answer continues with empty data.
             h.script.passwords = {true, false};
           },
       .enviados = {{1, ""}, {0, ""}},
       .prompts = {"OnObterSenha Senha", kRemoveOperador, kRemoveCliente, "OnObterSenha Senha"}},
      {.nome = "cheque_e_codigo_de_barras",
       .passos = R"([{"cmd": 31, "field": 517, "text": "Dados do cheque"},
                     {"cmd": 31, "field": 518, "min": 30, "max": 34, "text": "CMC7"},
                     {"cmd": 35, "field": 0, "min": 44, "max": 48, "text": "Codigo de barras"}])",
       .preparar =
           [](CliSiTefTestHost& h) {
             // Field 517 goes to OnObtemCheque, while 518 and the barcode go to OnObtemCampo as
             // tcCMC7 and tcBarCode. The answers are sent unchanged, and 517 and 518 are stored as
             // a single space.
             h.script.fields = {{.resposta = "0:00134101234000000567890000420"},
                                {.resposta = "<34191234<0012345678>123456789012:"},
                                {.resposta = "34191790010104351004791020150008291070026000"}};
           },
       .enviados = {{0, "0:00134101234000000567890000420"},
                    {0, "<34191234<0012345678>123456789012:"},
                    {0, "34191790010104351004791020150008291070026000"}},
       .prompts = {"OnObtemCheque tcString 517 Dados do cheque",
                   "OnObtemCampo tcCMC7 518 30-34 CMC7",
                   "OnObtemCampo tcBarCode 0 44-48 Codigo de barras"},
       .armazenados = {{517, " "}, {518, " "}}},
      {.nome = "campo_desistido_interrompe",
       .passos = R"([{"cmd": 30, "field": 530, "min": 1, "max": 10, "text": "Nome"}])",
       .preparar =
           [](CliSiTefTestHost& h) { h.script.fields = {{.resposta = "", .digitado = false}}; },
       .enviados = {{-1, ""}},
       .prompts = {"OnObtemCampo tcString 530 1-10 Nome", kRemoveOperador, kRemoveCliente,
                   kCancelado}},
  };
  return casos;
}

TEST_F(ComandosTest, ScriptedDialogues) {
  for (const Caso& caso : Casos()) {
    SCOPED_TRACE(caso.nome);
    // Cases share one fixture, so every setting a setup may change is reset before each case.
    host_.Tef().SetOperacaoCRT(0);
    host_.Tef().SetCancelandoTransacaoTEF(false);
    host_.Zu().SetFornecerTaxaDeServico(false);
    Dialogo(caso.passos);
    // Clearing after the steps are loaded leaves only the request's own calls and journal entries
    // for the checks below.
    host_.script = {};
    host_.calls.clear();
    host_.ClearJournal();
    if (caso.preparar) caso.preparar(host_);

    const bool aprovado = caso.requisicao ? caso.requisicao(*this) : RodarADM();

    // A case counts as interrupted only when its last sent code is -1; every other case must be
    // approved.
    const bool interrompido = !caso.enviados.empty() && caso.enviados.back().first == -1;
    EXPECT_EQ(aprovado, !interrompido);
    EXPECT_EQ(Enviados(), caso.enviados);
    EXPECT_EQ(Prompts(host_.calls), caso.prompts);
    for (const auto& [campo, valor] : caso.armazenados) {
      EXPECT_EQ(Armazenado(campo), valor) << "field " << campo;
    }
    // Whether approved or not, no dialogue may leave the component waiting for a response.
    EXPECT_FALSE(host_.Zu().AguardandoResposta());
  }
}

TEST_F(ComandosTest, StoredValuesReachTheComponentOnlyWhileItsCopyIsEmpty) {
  // Each payment gets a six-character NSU from "{nsu}", different for each, as the assertions
  // below check.
  Dialogo(R"([{"cmd": 0, "field": 131, "text": "00005"}, {"cmd": 0, "field": 133, "text": "{nsu}"},
              {"cmd": 0, "field": 800, "text": "HASH{nsu}"}])");
  ASSERT_TRUE(CRT(10));
  const std::string primeiro = host_.Zu().Resp().NSU();
  ASSERT_EQ(primeiro.size(), 6u);
  ASSERT_TRUE(CRT(20));
  const std::string segundo = host_.Zu().Resp().NSU();
  EXPECT_NE(segundo, primeiro);
  // The component keeps the first payment's values; each response has its own.
  EXPECT_EQ(host_.Zu().CodigoNsu(), primeiro);
  // The component and manager keep the first payment's network code and hash, while the stored
  // field 800 carries the second payment's.
  EXPECT_EQ(host_.Zu().CodigoRede(), "00005");
  EXPECT_EQ(host_.Tef().CodigoHASH(), "HASH" + primeiro);
  EXPECT_EQ(Armazenado(800), "HASH" + segundo);
}

TEST_F(ComandosTest, FailingCallbackEndsTheLoopAndTheNextRequestStarts) {
  Dialogo(R"([{"cmd": 0, "field": 133, "text": "000777"},
              {"cmd": 21, "text": "1:Credito;2:Debito;"}])");
  // The exception thrown by the callback leaves ADM unchanged, so its own text can still be
  // checked.
  host_.on_call = [](const HostCall& call) {
    if (call.callback == "OnExibeMenu") throw std::runtime_error("cliente desconectado");
  };
  EXPECT_THROW(
      {
        try {
          ADM();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "cliente desconectado");
          // Rethrowing lets EXPECT_THROW also see the exception's type.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_FALSE(host_.Zu().AguardandoResposta());
  // No return-code text and no post-processing; the content was decoded all the same.
  EXPECT_EQ(Prompts(host_.Calls("OnExibeMsg")), std::vector<std::string>{});
  EXPECT_TRUE(host_.Calls("OnMudaEstadoResp").empty());
  // Field 133 was decoded, and logged, before the menu callback failed.
  EXPECT_EQ(host_.Zu().Resp().NSU(), "000777");
  EXPECT_NE(host_.Log().find("133-000 = 000777"), std::string::npos);

  host_.on_call = nullptr;
  host_.script.menus = {{.item = 0}};
  // The failed request left nothing behind: a new one with a scripted menu answer is approved.
  EXPECT_TRUE(ADM());
}

TEST_F(ComandosTest, AnswerLongerThanTheBufferFailsTheRequestBeforeItIsSent) {
  Dialogo(R"([{"cmd": 30, "field": 530, "text": "Observacao"},
              {"cmd": 30, "field": 531, "text": "Observacao"}])");
  // An answer of exactly 20000 bytes is sent. 20001 bytes throws before sending, so only the first
  // answer reaches the library.
  host_.script.fields = {{.resposta = std::string(20000, 'a')},
                         {.resposta = std::string(20001, 'b')}};
  try {
    ADM();
    FAIL() << "an answer of 20001 bytes was accepted";
  } catch (const EZuCliSiTefErro& e) {
    EXPECT_STREQ(e.what(),
                 "Resposta de 20001 bytes para o campo 531 excede o limite de 20000 bytes do "
                 "CliSiTef");
  }
  const std::vector<Envio> enviados = Enviados();
  ASSERT_EQ(enviados.size(), 1u);
  EXPECT_EQ(enviados[0].second, std::string(20000, 'a'));
  // The component stops waiting even though the request ended with an exception.
  EXPECT_FALSE(host_.Zu().AguardandoResposta());
}

TEST_F(ComandosTest, TrackThreeReadAppendsTheIdentifierThatFollowsTheFirstByte) {
  struct Caso {
    const char* final_text;
    const char* id_amigo;
  };
  // IDAmigo becomes the final text without its first byte, at most ten characters:
  // "X1234567890ABC" gives "1234567890", "X12" gives "12", and "" gives "". The earlier "anterior"
  // never survives.
  for (const Caso& caso : {Caso{"X1234567890ABC", "1234567890"}, Caso{"X12", "12"}, Caso{"", ""}}) {
    SCOPED_TRACE(caso.final_text);
    // Each pass loads its own scenario and starts again, so the track-three function's final text
    // differs per pass.
    host_.Scenario(std::string(R"({"track3_status": 10000, "functions": {"track3": {"steps": )") +
                   R"([{"cmd": 30, "field": 530, "text": "Codigo"}], "final_text": ")" +
                   caso.final_text + R"("}}})");
    Inicializar();
    host_.ClearJournal();
    host_.calls.clear();
    host_.script.fields = {{.resposta = "ABCDEFGHIJKLMN"}};
    host_.Zu().SetIDAmigo("anterior");
    EXPECT_EQ(host_.Zu().LerTrilha3(), "");
    EXPECT_EQ(host_.Zu().IDAmigo(), caso.id_amigo);
    // The field step has no min or max, so its prompt shows 0-0. The read ends with both screens
    // cleared.
    EXPECT_EQ(Prompts(host_.calls),
              (std::vector<std::string>{"OnObtemCampo tcString 530 0-0 Codigo", kRemoveOperador,
                                        kRemoveCliente}));
    std::vector<std::string> pinpad;
    for (const JournalEntry& e : host_.Journal("EscreveMensagemPermanentePinPad")) {
      pinpad.push_back(e["message"]);
    }
    // The pinpad receives two permanent messages, in this order.
    EXPECT_EQ(pinpad, (std::vector<std::string>{"ID Amigo", "** BOA VIAGEM **"}));
    EXPECT_FALSE(host_.Zu().AguardandoResposta());
  }
}

}  // namespace
}  // namespace kestrom::dialogue_test
