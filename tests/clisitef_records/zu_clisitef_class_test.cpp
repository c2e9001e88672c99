/*
 * Checks the base TEF manager through a file-exchange subclass whose standard-manager operations
 * (ATV, AtivarGP, CNF, NCN and cancelling pending transactions) are scripted and logged into the
 * test component's list of calls. The component also records the state changes and messages the
 * manager sends it, so that list shows the order of the manager's steps. Building a manager needs
 * the component and resets its request and response states. Setting the manager initialised
 * deletes leftover exchange files, clears the response, cancels pending transactions and checks
 * activity, logging each change of the flag. CNF and NCN without arguments take their fields from
 * the decoded response.
 */
#include "clisitef/zu_clisitef_class.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clisitef/file_exchange/zu_clisitef_class_troca_arquivos.h"
#include "clisitef/file_exchange/zu_clisitef_resp_txt.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_records/pasta_temporaria.h"
#include "clisitef_records/relogio_fixo.h"

namespace kestrom {
namespace {

// The owning component as a manager sees it; records what it is asked.
class ComponenteDeTeste : public TZuCliSiTefComponente {
 public:
  void SetEstadoReq(TZuCliSiTefReqEstado Value) override {
    chamadas.push_back("EstadoReq " + std::string(Name(Value)));
  }
  void SetEstadoResp(TZuCliSiTefRespEstado Value) override {
    chamadas.push_back("EstadoResp " + std::string(Name(Value)));
  }
  // Logs the operation's name and text, and hands 1 back to the manager as the answer.
  int DoExibeMsg(TZuCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem) override {
    chamadas.push_back(std::string(Name(Operacao)) + " " + Mensagem);
    return 1;
  }
  std::vector<std::string> chamadas;
};

// A file-exchange manager whose standard-manager operations are scripted by the test.
class GerenciadorDeTeste : public TZuCliSiTefClassTrocaArquivos {
 public:
  explicit GerenciadorDeTeste(ComponenteDeTeste* componente)
      : TZuCliSiTefClassTrocaArquivos(componente), componente_(componente) {
    SetName("Teste");
  }
  using TZuCliSiTefClassTrocaArquivos::CNF;
  using TZuCliSiTefClassTrocaArquivos::NCN;

  int32_t LerTrilha3(AnsiString&) override { return 0; }
  int32_t LerCartaoSeguro() override { return 0; }
  // While falhasATV is positive, each check counts it down and reports a silent manager, so a test
  // sets how many checks fail; erroATV throws a plain Exception instead.
  void ATV() override {
    componente_->chamadas.push_back("ATV");
    if (falhasATV > 0) {
      --falhasATV;
      throw EZuCliSiTefGPNaoResponde("O gerenciador padrão Teste não está ativo !");
    }
    if (erroATV) throw Exception("outro erro");
  }
  void AtivarGP() override { componente_->chamadas.push_back("AtivarGP"); }
  void CancelarTransacoesPendentesClass() override {
    componente_->chamadas.push_back("CancelarTransacoesPendentesClass");
  }
  void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           const std::string& DocumentoVinculado) override {
    componente_->chamadas.push_back("CNF " + Rede + " " + NSU + " " + Finalizacao + " " +
                                    DocumentoVinculado);
  }
  void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           Currency Valor, const std::string& DocumentoVinculado) override {
    componente_->chamadas.push_back("NCN " + Rede + " " + NSU + " " + Finalizacao + " " +
                                    std::to_string(Valor.Raw()) + " " + DocumentoVinculado);
  }
  // Exposes the sequence the constructor seeds from the clock.
  int32_t IDSeq() const { return fpIDSeq; }
  // Swaps in a file-exchange response so the TXT field numbers apply to Resp.
  void UsaRespostaTXT() { fpResp = std::make_unique<TZuCliSiTefRespTXT>(); }

  int falhasATV = 0;
  bool erroATV = false;

 private:
  ComponenteDeTeste* componente_;
};

TEST(TZuCliSiTefClass, MustBeCreatedByTheComponent) {
  try {
    GerenciadorDeTeste gerenciador(nullptr);
    FAIL() << "a manager without its component must not be built";
  } catch (const EZuCliSiTefErro& e) {
    EXPECT_STREQ(e.what(), "TZuCliSiTefClass deve ser criado por TZuCliSiTef");
  }
}

TEST(TZuCliSiTefClass, StartsWithItsDefaultsAndResetsTheComponentStates) {
  ComRelogio relogio(TDateTime::FromParts(2025, 3, 5, 14, 7, 9, 500));
  ComponenteDeTeste componente;
  GerenciadorDeTeste gerenciador(&componente);
  EXPECT_EQ(componente.chamadas,
            (std::vector<std::string>{"EstadoReq reqNenhum", "EstadoResp respNenhum"}));
  // The sequence starts at the clock's seconds since midnight: 14*3600 + 7*60 + 9 = 50829, with
  // the 500 ms dropped.
  EXPECT_EQ(gerenciador.IDSeq(), 14 * 3600 + 7 * 60 + 9);
  EXPECT_TRUE(gerenciador.AutoAtivarGP());
  EXPECT_EQ(gerenciador.EsperaSTS(), 7);
  EXPECT_EQ(gerenciador.NumVias(), 2);
  EXPECT_TRUE(gerenciador.SalvarArquivoBackup());
  EXPECT_EQ(gerenciador.Tipo(), TZuCliSiTefTipo::gpNenhum);
  EXPECT_FALSE(gerenciador.Inicializado());
  EXPECT_FALSE(gerenciador.Habilitado());
  EXPECT_FALSE(gerenciador.AguardandoResposta());
  // The path and program-name setters trim surrounding spaces.
  gerenciador.SetArqReq("  /tef/req/intpos.001 ");
  gerenciador.SetGPExeName(" gp.exe");
  EXPECT_EQ(gerenciador.ArqReq(), "/tef/req/intpos.001");
  EXPECT_EQ(gerenciador.GPExeName(), "gp.exe");
}

TEST(TZuCliSiTefClass, OperationsOnAnUninitialisedManagerFail) {
  ComponenteDeTeste componente;
  GerenciadorDeTeste gerenciador(&componente);
  try {
    gerenciador.VerificaInicializado();
    FAIL() << "an uninitialised manager must be reported";
  } catch (const EZuCliSiTefGPNaoInicializado& e) {
    EXPECT_STREQ(e.what(), "Gerenciador Padrão: Teste não foi inicializado");
  }
  try {
    gerenciador.VerificarIniciouRequisicao();
    FAIL() << "a missing request must be reported";
  } catch (const EZuCliSiTefErro& e) {
    EXPECT_STREQ(e.what(), "Nenhuma Requisição Iniciada");
  }
  // Setting a header on the request is enough to count as a started request.
  gerenciador.Req().SetHeader("ADM");
  EXPECT_NO_THROW(gerenciador.VerificarIniciouRequisicao());
}

TEST(TZuCliSiTefClass, InitialisingClearsLeftoverFilesUndoesPendingAndChecksTheManager) {
  PastaTemporaria pasta;
  ComRelogio relogio(TDateTime::FromParts(2025, 3, 5, 14, 7, 9, 123));
  ComponenteDeTeste componente;
  GerenciadorDeTeste gerenciador(&componente);
  gerenciador.SetArqLOG(pasta / "TEF.log");
  gerenciador.SetArqTmp(pasta / "intpos.tmp");
  gerenciador.SetArqReq(pasta / "intpos.001");
  gerenciador.SetArqSTS(pasta / "intpos.sts");
  gerenciador.SetArqResp(pasta / "resp.001");
  for (const char* nome : {"intpos.tmp", "intpos.001", "intpos.sts"}) GravaTudo(pasta / nome, "x");
  // A leftover response whose status 009 is "ff" is kept, while the one written with "00" further
  // down is deleted.
  GravaTudo(pasta / "resp.001", "000-000 = CRT\r\n009-000 = ff\r\n");
  gerenciador.Resp().Conteudo().GravaInformacao(1, 0, "antigo");
  componente.chamadas.clear();

  gerenciador.SetInicializado(true);
  EXPECT_TRUE(gerenciador.Inicializado());
  for (const char* nome : {"intpos.tmp", "intpos.001", "intpos.sts"}) {
    EXPECT_FALSE(std::filesystem::exists(pasta / nome)) << nome;
  }
  EXPECT_TRUE(std::filesystem::exists(pasta / "resp.001")) << "a response marked FF is kept";
  // The response held in memory is emptied as well.
  EXPECT_EQ(gerenciador.Resp().Conteudo().Count(), 0);
  // Pending transactions are cancelled before the activity check.
  EXPECT_EQ(componente.chamadas,
            (std::vector<std::string>{"CancelarTransacoesPendentesClass", "ATV"}));

  gerenciador.Inicializar();  // already initialised: nothing happens
  EXPECT_EQ(componente.chamadas.size(), 2u);

  gerenciador.SetInicializado(false);
  EXPECT_FALSE(gerenciador.Inicializado());
  // Both changes of the flag are logged, stamped with the fixed clock time.
  EXPECT_EQ(LeTudo(pasta / "TEF.log"),
            "-- 05/03 14:07:09:123 - Teste Inicializado\r\n"
            "-- 05/03 14:07:09:123 - Teste DesInicializado\r\n");

  GravaTudo(pasta / "resp.001", "000-000 = CRT\r\n009-000 = 00\r\n");
  gerenciador.Inicializar();
  EXPECT_FALSE(std::filesystem::exists(pasta / "resp.001")) << "any other response is deleted";
}

TEST(TZuCliSiTefClass, InitialisingFailsWhenALeftoverFileCannotBeDeleted) {
  PastaTemporaria pasta;
  ComponenteDeTeste componente;
  GerenciadorDeTeste gerenciador(&componente);
  // A folder holding a file cannot be deleted at the request path, so initialisation throws
  // EZuCliSiTefArquivo carrying that path and the flag stays false.
  std::filesystem::create_directories(pasta / "intpos.001/ocupado");
  gerenciador.SetArqReq(pasta / "intpos.001");
  try {
    gerenciador.Inicializar();
    FAIL() << "a request file that stays must stop the initialisation";
  } catch (const EZuCliSiTefArquivo& e) {
    EXPECT_EQ(std::string(e.what()), "Erro ao apagar o arquivo:\r\n" + (pasta / "intpos.001"));
  }
  EXPECT_FALSE(gerenciador.Inicializado());
}

TEST(TZuCliSiTefClass, ActivityCheckStartsASilentManagerOnlyWhenAllowed) {
  ComponenteDeTeste componente;
  GerenciadorDeTeste gerenciador(&componente);
  componente.chamadas.clear();
  gerenciador.falhasATV = 1;
  // One silent check leads to an opmOK message to the component, a start of the manager and a
  // second check.
  gerenciador.VerificaAtivo();
  EXPECT_EQ(componente.chamadas,
            (std::vector<std::string>{
                "ATV", "opmOK O Gerenciador Padrão não está ativo e será ativado automaticamente!",
                "AtivarGP", "ATV"}));

  componente.chamadas.clear();
  gerenciador.SetAutoAtivarGP(false);
  gerenciador.falhasATV = 1;
  // With auto start off, a silent manager is neither started nor reported.
  EXPECT_NO_THROW(gerenciador.VerificaAtivo());
  EXPECT_EQ(componente.chamadas, (std::vector<std::string>{"ATV"}));

  gerenciador.SetAutoAtivarGP(true);
  gerenciador.falhasATV = 2;  // still silent after being started
  // Two silent checks mean the manager is still silent after starting, and that second error is
  // thrown.
  EXPECT_THROW(gerenciador.VerificaAtivo(), EZuCliSiTefGPNaoResponde);
  gerenciador.falhasATV = 0;
  gerenciador.erroATV = true;
  // Errors other than a silent manager are thrown without any retry.
  EXPECT_THROW(gerenciador.VerificaAtivo(), Exception);
}

TEST(TZuCliSiTefClass, ConfirmAndUndoWithoutArgumentsUseTheCurrentResponse) {
  ComponenteDeTeste componente;
  GerenciadorDeTeste gerenciador(&componente);
  gerenciador.UsaRespostaTXT();
  TZuCliSiTefArquivo& c = gerenciador.Resp().Conteudo();
  c.GravaInformacao(2, 0, "4567");
  c.GravaInformacao(3, 0, "1250");
  c.GravaInformacao(10, 0, "REDE");
  c.GravaInformacao(12, 0, "999");
  c.GravaInformacao(27, 0, "FIN");
  gerenciador.Resp().ConteudoToProperty();
  componente.chamadas.clear();
  // CNF takes network 010, NSU 012, finalisation 027 and document 002 from the response; NCN also
  // passes the value from field 003, which reaches it as the raw number 125000.
  gerenciador.CNF();
  gerenciador.NCN();
  EXPECT_EQ(componente.chamadas,
            (std::vector<std::string>{"CNF REDE 999 FIN 4567", "NCN REDE 999 FIN 125000 4567"}));
}

TEST(TZuCliSiTefClass, AFileExchangeResponseIsValidOnlyForItsRequest) {
  ComponenteDeTeste componente;
  GerenciadorDeTeste gerenciador(&componente);
  // A response that is not the file-exchange kind is accepted here.
  EXPECT_TRUE(gerenciador.VerificarRespostaValida()) << "other kinds of response are valid";

  gerenciador.UsaRespostaTXT();
  gerenciador.Req().SetHeader("ADM");
  gerenciador.Req().SetID(12);
  TZuCliSiTefArquivo& c = gerenciador.Resp().Conteudo();
  c.GravaInformacao(0, 0, "ADM");
  c.GravaInformacao(1, 0, "12");
  gerenciador.Resp().ConteudoToProperty();
  // A file-exchange response needs the request's header and ID and also the 999-999 trailer.
  EXPECT_FALSE(gerenciador.VerificarRespostaValida()) << "no trailer";
  c.GravaInformacao(999, 999, "0");
  gerenciador.Resp().ConteudoToProperty();
  EXPECT_TRUE(gerenciador.VerificarRespostaValida());
  gerenciador.Req().SetID(13);
  EXPECT_FALSE(gerenciador.VerificarRespostaValida()) << "another request";
}

}  // namespace
}  // namespace kestrom
