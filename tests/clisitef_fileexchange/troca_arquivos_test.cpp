// The file-exchange protocol of the manager base class, run against a standard manager played
// by a thread over real files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_class.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_resp_txt.h"
#include "clisitef/zu_clisitef_troca_arquivos.h"
#include "clisitef_fileexchange/gerenciador_padrao_falso.h"
#include "platform/cp1252.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "support/test_env.h"

namespace kestrom {
namespace {

// A manager of the file-exchange family: the base class's protocol with a file-exchange
// response record.
class GerenciadorTrocaArquivos : public TZuCliSiTefClass {
 public:
  explicit GerenciadorTrocaArquivos(TZuCliSiTef& componente) : TZuCliSiTefClass(&componente) {
    SetName("TefTeste");
    fpTipo = TZuCliSiTefTipo::gpTefDial;
    fpResp = std::make_unique<TZuCliSiTefRespTXT>();
  }
  int32_t LerTrilha3(AnsiString&) override { return 0; }
  int32_t LerCartaoSeguro() override { return 0; }

  void MarcarInicializado() { fpInicializado = true; }
  void SetTipo(TZuCliSiTefTipo Value) { fpTipo = Value; }
  int32_t IDSeq() const { return fpIDSeq; }
};

// A clock that moves only when the test moves it.
class RelogioManual : public Clock {
 public:
  explicit RelogioManual(TDateTime inicio) : ms_(inicio.Milliseconds()) {}
  TDateTime Now() const override { return TDateTime::FromMilliseconds(ms_); }
  void AvancaSegundos(int s) { ms_ += s * 1000; }

 private:
  std::atomic<int64_t> ms_;
};

// Lines joined, each followed by CR LF, as a line file holds them.
AnsiString Linhas(std::initializer_list<std::string> linhas) {
  AnsiString texto;
  for (const std::string& linha : linhas) texto += linha + "\r\n";
  return texto;
}

std::string Cabecalho(TZuCliSiTefArquivo& requisicao) {
  return requisicao.LeInformacao(0, 0).AsString();
}
std::string Identificador(TZuCliSiTefArquivo& requisicao) {
  return requisicao.LeInformacao(1, 0).AsString();
}

// The acknowledgement a standard manager gives: the request's header and identifier and the
// trailer.
AnsiString StatusDe(TZuCliSiTefArquivo& requisicao) {
  return Linhas({"000-000 = " + Cabecalho(requisicao), "001-000 = " + Identificador(requisicao),
                 "999-999 = 0"});
}

// A response to `requisicao` with `corpo` between its identification and its trailer.
AnsiString RespostaDe(TZuCliSiTefArquivo& requisicao, const AnsiString& corpo) {
  return "000-000 = " + Cabecalho(requisicao) + "\r\n001-000 = " + Identificador(requisicao) +
         "\r\n" + corpo + "999-999 = 0\r\n";
}

std::string LeTudo(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class TrocaArquivosTest : public ::testing::Test {
 protected:
  TrocaArquivosTest() {
    std::filesystem::create_directories(pasta_ + kPastaReqTrocaArquivos);
    std::filesystem::create_directories(pasta_ + kPastaRespTrocaArquivos);
    componente_.SetEsperaSleep(10);
    componente_.OnExibeMsg = [this](TZuCliSiTefOperacaoMensagem Operacao,
                                    const std::string& Mensagem, TModalResult& Resultado) {
      mensagens_.push_back(std::string(Name(Operacao)) + " " + Mensagem);
      Resultado = mrOk;
    };
    componente_.OnMudaEstadoReq = [this](TZuCliSiTefReqEstado Estado) {
      estados_.push_back(std::string(Name(Estado)));
    };
    componente_.OnMudaEstadoResp = [this](TZuCliSiTefRespEstado Estado) {
      estados_.push_back(std::string(Name(Estado)));
    };
    gp_.SetArqLOG(pasta_ + "tef.log");
    DefinirArquivosTrocaArquivos(gp_, pasta_);
    gp_.SetEsperaSTS(5);
    gp_.MarcarInicializado();
  }
  ~TrocaArquivosTest() override {
    std::error_code ignorado;
    std::filesystem::remove_all(pasta_, ignorado);
  }

  // The log's lines without their time stamps.
  std::vector<std::string> LinhasDoLog() const {
    std::vector<std::string> linhas;
    std::istringstream log(AnsiToUtf8(LeTudo(gp_.ArqLOG())));
    for (std::string linha; std::getline(log, linha);) {
      if (!linha.empty() && linha.back() == '\r') linha.pop_back();
      constexpr size_t kCarimbo = sizeof("-- dd/mm hh:nn:ss:zzz - ") - 1;
      linhas.push_back(linha.rfind("-- ", 0) == 0 ? linha.substr(kCarimbo) : linha);
    }
    return linhas;
  }

  const std::string pasta_ = test::MakeTempDir("clisitef_fileexchange");
  TZuCliSiTef componente_;
  GerenciadorTrocaArquivos gp_{componente_};
  std::vector<std::string> mensagens_;
  std::vector<std::string> estados_;
};

TEST_F(TrocaArquivosTest, RequestIdentifierFollowsTheSequenceOrTheCallersNumber) {
  gp_.IniciarRequisicao("ATV", 500);
  EXPECT_EQ(LeTudo(gp_.ArqTmp()), Linhas({"000-000 = ATV", "001-000 = 500"}));
  gp_.IniciarRequisicao("ATV", 0);
  EXPECT_EQ(gp_.Req().ID(), 501);
  EXPECT_EQ(LeTudo(gp_.ArqTmp()), Linhas({"000-000 = ATV", "001-000 = 501"}));
}

TEST_F(TrocaArquivosTest, RequestCarriesTheIdentificationKeysAndTheTrailer) {
  struct Caso {
    const char* nome;
    const char* aplicacao;
    const char* versao;
    const char* razao_social;
    bool subtotaliza;
    bool auto_efetuar_pagamento;
    std::vector<std::string> identificacao;
  };
  const Caso casos[] = {
      {"everything",
       "QTR XE2",
       "1.0.12",
       "Brovena transportes",
       false,
       false,
       {"701-000 = QTR XE2 1.0.12", "706-000 = 1", "716-000 = Brovena transportes"}},
      {"version only, the printer subtotals",
       "",
       "1.0.12",
       "",
       true,
       false,
       {"701-000 = 1.0.12", "706-000 = 3"}},
      {"company only, payments registered by the component",
       "",
       "",
       "Razão Ltda",
       true,
       true,
       {"706-000 = 1", "716-000 = " + Utf8ToAnsi("Razão Ltda")}},
      {"no identification", "", "", "", true, false, {}},
  };
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    GerenciadorPadraoFalso::Resposta resposta{StatusDe(requisicao), {}};
    if (Cabecalho(requisicao) == "ADM") {
      resposta.respostas.push_back(RespostaDe(requisicao, Linhas({"009-000 = 0"})));
    }
    return resposta;
  });
  size_t vistas = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    componente_.Identificacao().SetNomeAplicacao(caso.aplicacao);
    componente_.Identificacao().SetVersaoAplicacao(caso.versao);
    componente_.Identificacao().SetRazaoSocial(caso.razao_social);
    componente_.OnComandaECFSubtotaliza = nullptr;
    if (caso.subtotaliza) componente_.OnComandaECFSubtotaliza = [](Currency, int32_t&) {};
    componente_.SetAutoEfetuarPagamento(caso.auto_efetuar_pagamento);

    ASSERT_TRUE(gp_.ADM());

    // The activity check's ATV goes first, with the number before the ADM's and no
    // identification.
    const std::vector<AnsiString> requisicoes = gerenciador.Requisicoes();
    ASSERT_EQ(requisicoes.size(), vistas + 2);
    EXPECT_EQ(
        requisicoes[vistas],
        Linhas({"000-000 = ATV", "001-000 = " + std::to_string(gp_.IDSeq() - 1), "999-999 = 0"}));
    std::vector<std::string> adm = {"000-000 = ADM", "001-000 = " + std::to_string(gp_.IDSeq())};
    adm.insert(adm.end(), caso.identificacao.begin(), caso.identificacao.end());
    adm.push_back("999-999 = 0");
    AnsiString esperado;
    for (const std::string& linha : adm) esperado += linha + "\r\n";
    EXPECT_EQ(requisicoes[vistas + 1], esperado);
    vistas += 2;
  }
}

}  // namespace
}  // namespace kestrom
