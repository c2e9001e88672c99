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
#include "clisitef/zu_clisitef_texto.h"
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
  // The name set here starts every log line and appears in the error messages the tests compare.
  // The type gpTefDial is what the response's TipoGP is checked against after an ADM, and SetTipo
  // changes it per case.
  explicit GerenciadorTrocaArquivos(TZuCliSiTef& componente) : TZuCliSiTefClass(&componente) {
    SetName("TefTeste");
    fpTipo = TZuCliSiTefTipo::gpTefDial;
    fpResp = std::make_unique<TZuCliSiTefRespTXT>();
  }
  // Both card-reading overrides return 0 without reading anything.
  int32_t LerTrilha3(AnsiString&) override { return 0; }
  int32_t LerCartaoSeguro() override { return 0; }

  // The fixture calls this so requests are accepted. The AtivarGP test leaves a second instance
  // without it to get EZuCliSiTefGPNaoInicializado.
  void MarcarInicializado() { fpInicializado = true; }
  void SetTipo(TZuCliSiTefTipo Value) { fpTipo = Value; }
  // The sequence number of the last request, used to predict the 001-000 identifier the tests
  // expect.
  int32_t IDSeq() const { return fpIDSeq; }
};

// A clock that moves only when the test moves it.
class RelogioManual : public Clock {
 public:
  // The time is held as an atomic millisecond count, so Now can be read while a wait callback
  // moves it forward.
  explicit RelogioManual(TDateTime inicio) : ms_(inicio.Milliseconds()) {}
  TDateTime Now() const override { return TDateTime::FromMilliseconds(ms_); }
  // For example, AvancaSegundos(1) adds 1000 ms.
  void AvancaSegundos(int s) { ms_ += s * 1000; }

 private:
  std::atomic<int64_t> ms_;
};

// Lines joined, each followed by CR LF, as a line file holds them.
AnsiString Linhas(std::initializer_list<std::string> linhas) {
  // For example, {"a", "b"} gives "a\r\nb\r\n".
  AnsiString texto;
  for (const std::string& linha : linhas) texto += linha + "\r\n";
  return texto;
}

// The 000-000 field, read as information 0, occurrence 0.
std::string Cabecalho(TZuCliSiTefArquivo& requisicao) {
  return requisicao.LeInformacao(0, 0).AsString();
}
// The 001-000 field, which a status or response must repeat to be taken as matching.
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
  // `corpo` must already end in CR LF, as Linhas produces, because the trailer is appended
  // straight after it.
  return "000-000 = " + Cabecalho(requisicao) + "\r\n001-000 = " + Identificador(requisicao) +
         "\r\n" + corpo + "999-999 = 0\r\n";
}

// The line file that `texto` holds.
TZuCliSiTefArquivo ArquivoDe(const AnsiString& texto) {
  // Splits the text with DivideLinhas and adds each line, so fields can be read back with
  // LeInformacao.
  TZuCliSiTefArquivo arquivo;
  for (const std::string& linha : DivideLinhas(texto)) arquivo.Add(linha);
  return arquivo;
}

std::string LeTudo(const std::string& path) {
  // Binary mode keeps the CR LF pairs that the comparisons include. A file that cannot be opened
  // yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class TrocaArquivosTest : public ::testing::Test {
 protected:
  TrocaArquivosTest() {
    // Both exchange subfolders must exist under the temporary folder before the manager's file
    // names are pointed at it.
    std::filesystem::create_directories(pasta_ + kPastaReqTrocaArquivos);
    std::filesystem::create_directories(pasta_ + kPastaRespTrocaArquivos);
    componente_.SetEsperaSleep(10);
    // Each shown message is recorded as "<operation> <text>" and answered with mrOk, so nothing
    // waits on an operator.
    componente_.OnExibeMsg = [this](TZuCliSiTefOperacaoMensagem Operacao,
                                    const std::string& Mensagem, TModalResult& Resultado) {
      mensagens_.push_back(std::string(Name(Operacao)) + " " + Mensagem);
      Resultado = mrOk;
    };
    // Request and response states go into one list, so the tests see how the two sequences
    // interleave.
    componente_.OnMudaEstadoReq = [this](TZuCliSiTefReqEstado Estado) {
      estados_.push_back(std::string(Name(Estado)));
    };
    componente_.OnMudaEstadoResp = [this](TZuCliSiTefRespEstado Estado) {
      estados_.push_back(std::string(Name(Estado)));
    };
    // The log sits in the temporary folder; LinhasDoLog reads it back.
    gp_.SetArqLOG(pasta_ + "tef.log");
    DefinirArquivosTrocaArquivos(gp_, pasta_);
    // Seconds to wait for a status file; individual tests lower it to 3 or 1.
    gp_.SetEsperaSTS(5);
    gp_.MarcarInicializado();
  }
  ~TrocaArquivosTest() override {
    // Removal errors are swallowed through the error_code, so a leftover file cannot make the
    // destructor throw.
    std::error_code ignorado;
    std::filesystem::remove_all(pasta_, ignorado);
  }

  // The log's lines without their time stamps.
  std::vector<std::string> LinhasDoLog() const {
    std::vector<std::string> linhas;
    // The log is converted from CP1252 to UTF-8 so it compares against the accented literals in
    // the tests.
    std::istringstream log(AnsiToUtf8(LeTudo(gp_.ArqLOG())));
    for (std::string linha; std::getline(log, linha);) {
      if (!linha.empty() && linha.back() == '\r') linha.pop_back();
      // The stamp template is 24 characters: sizeof counts the terminating NUL, hence the minus
      // one. Only lines starting with "-- " carry a stamp; continuation lines are kept whole.
      constexpr size_t kCarimbo = sizeof("-- dd/mm hh:nn:ss:zzz - ") - 1;
      linhas.push_back(linha.rfind("-- ", 0) == 0 ? linha.substr(kCarimbo) : linha);
    }
    return linhas;
  }

  // Declared first so it is initialised before componente_ and gp_. The constructor body then uses
  // it, and gp_ comes after componente_ because it takes a reference to it.
  const std::string pasta_ = test::MakeTempDir("clisitef_fileexchange");
  TZuCliSiTef componente_;
  GerenciadorTrocaArquivos gp_{componente_};
  std::vector<std::string> mensagens_;
  std::vector<std::string> estados_;
};

TEST_F(TrocaArquivosTest, RequestIdentifierFollowsTheSequenceOrTheCallersNumber) {
  // An explicit 500 becomes the identifier. The temporary file holds only header and identifier,
  // without the trailer.
  gp_.IniciarRequisicao("ATV", 500);
  EXPECT_EQ(LeTudo(gp_.ArqTmp()), Linhas({"000-000 = ATV", "001-000 = 500"}));
  // Passing 0 takes the next number in the sequence, so 501 follows the 500 just used.
  gp_.IniciarRequisicao("ATV", 0);
  EXPECT_EQ(gp_.Req().ID(), 501);
  EXPECT_EQ(LeTudo(gp_.ArqTmp()), Linhas({"000-000 = ATV", "001-000 = 501"}));
}

TEST_F(TrocaArquivosTest, RequestCarriesTheIdentificationKeysAndTheTrailer) {
  // `identificacao` lists the keys expected between 001-000 and the trailer. In these cases
  // 706-000 is 3 only when the subtotal hook is set and automatic payment is off, otherwise 1, and
  // it appears only alongside 701-000 or 716-000.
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
  // Every request gets its status. An ADM also gets an approved response (009-000 = 0) so that
  // ADM() completes.
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    GerenciadorPadraoFalso::Resposta resposta{StatusDe(requisicao), {}};
    if (Cabecalho(requisicao) == "ADM") {
      resposta.respostas.push_back(RespostaDe(requisicao, Linhas({"009-000 = 0"})));
    }
    return resposta;
  });
  // The fake manager's request list accumulates across cases, so this counts the entries already
  // checked.
  size_t vistas = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    componente_.Identificacao().SetNomeAplicacao(caso.aplicacao);
    componente_.Identificacao().SetVersaoAplicacao(caso.versao);
    componente_.Identificacao().SetRazaoSocial(caso.razao_social);
    // The hook is cleared first so one case's subtotal setting cannot carry into the next.
    componente_.OnComandaECFSubtotaliza = nullptr;
    if (caso.subtotaliza) componente_.OnComandaECFSubtotaliza = [](Currency, int32_t&) {};
    componente_.SetAutoEfetuarPagamento(caso.auto_efetuar_pagamento);

    ASSERT_TRUE(gp_.ADM());

    // The activity check's ATV goes first, with the number before the ADM's and no
    // identification.
    const std::vector<AnsiString> requisicoes = gerenciador.Requisicoes();
    // Each ADM adds exactly two requests: the activity check and the ADM itself.
    ASSERT_EQ(requisicoes.size(), vistas + 2);
    // The ATV takes the number just before the ADM's, e.g. IDSeq 12 gives an ATV with 11.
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

TEST_F(TrocaArquivosTest, ResponseIsDecodedProcessedAndRemoved) {
  std::atomic<int> adms{0};
  // The first ADM is approved ("0") and the second refused ("05"). The counter is atomic because
  // the fake manager answers from its own thread.
  GerenciadorPadraoFalso gerenciador(pasta_, [&adms](TZuCliSiTefArquivo& requisicao) {
    GerenciadorPadraoFalso::Resposta resposta{StatusDe(requisicao), {}};
    if (Cabecalho(requisicao) == "ADM") {
      const char* status = adms++ == 0 ? "0" : "05";
      resposta.respostas.push_back(
          RespostaDe(requisicao, Linhas({std::string("009-000 = ") + status, "010-000 = REDE X",
                                         "030-000 = " + Utf8ToAnsi("Operação concluída")})));
    }
    return resposta;
  });
  std::vector<int32_t> sinais;
  // A call with Segundos == -1 closes a wait. The status file is recorded as 1 and any other file
  // as 2, giving the order of completed waits.
  componente_.OnAguardaResp = [&](const std::string& Arquivo, int32_t Segundos, bool&) {
    if (Segundos == -1) sinais.push_back(Arquivo == gp_.ArqSTS() ? 1 : 2);
  };

  EXPECT_TRUE(gp_.ADM());

  // Only the 030-000 text of the response reaches the operator.
  EXPECT_EQ(mensagens_, std::vector<std::string>{"opmOK Operação concluída"});
  EXPECT_EQ(gp_.Resp().TipoGP(), TZuCliSiTefTipo::gpTefDial);
  EXPECT_EQ(sinais, (std::vector<int32_t>{1, 1, 2}));  // the ATV's status, the ADM's, its response
  EXPECT_FALSE(gp_.AguardandoResposta());
  // Each of ATV and ADM goes through the same five request states. The response states follow only
  // after both requests are finalised.
  EXPECT_EQ(estados_,
            (std::vector<std::string>{"reqIniciando", "reqCriandoArquivo", "reqAguardandoResposta",
                                      "reqConferindoResposta", "reqFinalizada",  // ATV
                                      "reqIniciando", "reqCriandoArquivo", "reqAguardandoResposta",
                                      "reqConferindoResposta", "reqFinalizada",  // ADM
                                      "respAguardandoResposta", "respNenhum", "respProcessando",
                                      "respConcluida"}));
  // Once the exchange is over, none of the four exchange files is left.
  for (const std::string& arquivo : {gp_.ArqTmp(), gp_.ArqReq(), gp_.ArqSTS(), gp_.ArqResp()}) {
    EXPECT_FALSE(FileExists(arquivo)) << arquivo;
  }
  const std::string& tmp = gp_.ArqTmp();
  const std::string& req = gp_.ArqReq();
  const std::string& sts = gp_.ArqSTS();
  const std::string& resp = gp_.ArqResp();
  // The ADM's start is logged before the ATV's, so the activity check runs inside the ADM's start
  // and finalises first.
  std::vector<std::string> esperado = {"TefTeste IniciarRequisicao: ADM",
                                       "TefTeste IniciarRequisicao: ATV"};
  // Each request is finalised in the same five logged steps: close the temporary file, rename it
  // to the request, wait for the status, receive it, check it.
  for (const std::string cabecalho : {"ATV", "ADM"}) {
    const std::string prefixo = "TefTeste FinalizarRequisicao: " + cabecalho;
    esperado.insert(
        esperado.end(),
        {prefixo + ", Fechando arquivo: " + tmp, prefixo + ", Renomeando: " + tmp + " para: " + req,
         prefixo + ", Aguardando: " + sts, prefixo + ", Fim da Espera de: " + sts + " Recebido",
         prefixo + ", Verificando conteudo de: " + sts});
  }
  // Only the ADM waits for and reads a response file.
  esperado.insert(esperado.end(),
                  {"TefTeste LerRespostaRequisicao: ADM, Aguardando: " + resp,
                   "TefTeste LerRespostaRequisicao: ADM, Fim da Espera de: " + resp + " Recebido",
                   "TefTeste LerRespostaRequisicao: ADM, Verificando conteudo de: " + resp,
                   "TefTeste ProcessarResposta: ADM", "TefTeste FinalizarResposta: ADM"});
  EXPECT_EQ(LinhasDoLog(), esperado);

  // A refused transaction is processed the same way and reported as not approved.
  EXPECT_FALSE(gp_.ADM());
  // The refused ADM still shows its 030-000 text, making two messages in all.
  EXPECT_EQ(mensagens_.size(), 2u);
}

TEST_F(TrocaArquivosTest, NoStatusFileWithinEsperaSTSMeansTheManagerIsNotActive) {
  // The process-wide clock is replaced, and the guard below restores it in its destructor even if
  // an assertion returns early.
  auto relogio = std::make_shared<RelogioManual>(TDateTime::FromParts(2025, 3, 10, 9, 0, 0));
  SetClock(relogio);
  struct RestauraRelogio {
    ~RestauraRelogio() { SetClock(nullptr); }
  } restaura;
  std::vector<int32_t> segundos;
  // Each callback moves the clock one second. With EsperaSTS 3 the countdown is 3, 2, 1, 0, then a
  // closing -1 once the wait has ended and AguardandoResposta is false.
  componente_.OnAguardaResp = [&](const std::string& Arquivo, int32_t Segundos, bool&) {
    EXPECT_EQ(Arquivo, gp_.ArqSTS());
    EXPECT_EQ(gp_.AguardandoResposta(), Segundos != -1);
    segundos.push_back(Segundos);
    relogio->AvancaSegundos(1);
  };
  gp_.SetEsperaSTS(3);

  try {
    gp_.ATV();
    FAIL() << "no standard manager answered";
  } catch (const EZuCliSiTefGPNaoResponde& e) {
    EXPECT_STREQ(e.what(), "O gerenciador padrão TefTeste não está ativo !");
  }
  EXPECT_EQ(segundos, (std::vector<int32_t>{3, 2, 1, 0, -1}));
  EXPECT_FALSE(gp_.AguardandoResposta());
  // The request is taken back: a standard manager that comes up later must not carry it out.
  EXPECT_FALSE(FileExists(gp_.ArqReq()));
  // The log's last line records the status file as not received.
  EXPECT_EQ(LinhasDoLog().back(), "TefTeste FinalizarRequisicao: ATV, Fim da Espera de: " +
                                      gp_.ArqSTS() + " Não recebido");
}

TEST_F(TrocaArquivosTest, WrongStatusFileIsACommunicationFailure) {
  struct Caso {
    const char* nome;
    AnsiString (*status)(TZuCliSiTefArquivo&);
  };
  // Each status differs from a good one in one way: the header, the identifier (an extra "1"
  // appended) or the missing trailer.
  const Caso casos[] = {
      {"another header",
       [](TZuCliSiTefArquivo& r) {
         return Linhas({"000-000 = ADM", "001-000 = " + Identificador(r), "999-999 = 0"});
       }},
      {"another identifier",
       [](TZuCliSiTefArquivo& r) {
         return Linhas({"000-000 = ATV", "001-000 = " + Identificador(r) + "1", "999-999 = 0"});
       }},
      {"no trailer",
       [](TZuCliSiTefArquivo& r) {
         return Linhas({"000-000 = ATV", "001-000 = " + Identificador(r)});
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // A fresh fake manager for each case. `caso` is captured by reference, which stays valid
    // because `casos` outlives the loop.
    GerenciadorPadraoFalso gerenciador(pasta_, [&caso](TZuCliSiTefArquivo& requisicao) {
      return GerenciadorPadraoFalso::Resposta{caso.status(requisicao), {}};
    });
    try {
      gp_.ATV();
      ADD_FAILURE() << "the status file was accepted";
    } catch (const EZuCliSiTefSTSInvalido& e) {
      EXPECT_STREQ(e.what(), "Falha na comunicação com o Gereciador Padrão: TefTeste");
    }
    // After the rejection no request, status or response file is left.
    for (const std::string& arquivo : {gp_.ArqReq(), gp_.ArqSTS(), gp_.ArqResp()}) {
      EXPECT_FALSE(FileExists(arquivo)) << arquivo;
    }
    // The request's content is emptied as well.
    EXPECT_EQ(gp_.Req().Conteudo().Count(), 0);
  }
}

TEST_F(TrocaArquivosTest, WrongResponseFileIsDiscardedAndTheWaitGoesOn) {
  struct Caso {
    const char* nome;
    AnsiString (*resposta)(TZuCliSiTefArquivo&);
  };
  // Each bad response differs from a good one by header, identifier (a fixed 1) or missing
  // trailer. Its 010-000 = VELHA would show up if it were processed.
  const Caso casos[] = {
      {"another header",
       [](TZuCliSiTefArquivo& r) {
         return Linhas(
             {"000-000 = CRT", "001-000 = " + Identificador(r), "010-000 = VELHA", "999-999 = 0"});
       }},
      {"another identifier",
       [](TZuCliSiTefArquivo&) {
         return Linhas({"000-000 = ADM", "001-000 = 1", "010-000 = VELHA", "999-999 = 0"});
       }},
      {"no trailer",
       [](TZuCliSiTefArquivo& r) {
         return Linhas({"000-000 = ADM", "001-000 = " + Identificador(r), "010-000 = VELHA"});
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Written by the fake manager's thread and read by the test after ADM(), so both sides take
    // `lock`.
    AnsiString invalida;
    std::mutex lock;
    GerenciadorPadraoFalso gerenciador(pasta_, [&](TZuCliSiTefArquivo& requisicao) {
      GerenciadorPadraoFalso::Resposta resposta{StatusDe(requisicao), {}};
      if (Cabecalho(requisicao) == "ADM") {
        std::lock_guard<std::mutex> trava(lock);
        invalida = caso.resposta(requisicao);
        // The invalid file is delivered first, then the valid one whose network is NOVA.
        resposta.respostas = {invalida,
                              RespostaDe(requisicao, Linhas({"009-000 = 0", "010-000 = NOVA"}))};
      }
      return resposta;
    });
    // The response being processed is the valid one.
    std::string rede;
    componente_.OnMudaEstadoResp = [&](TZuCliSiTefRespEstado Estado) {
      // The network is captured the moment processing starts, proving which file was processed.
      if (Estado == TZuCliSiTefRespEstado::respProcessando) rede = gp_.Resp().Rede();
    };

    EXPECT_TRUE(gp_.ADM());

    EXPECT_EQ(rede, "NOVA");
    std::lock_guard<std::mutex> trava(lock);
    const std::string log = AnsiToUtf8(LeTudo(gp_.ArqLOG()));
    // The discard entry names the file in quotes, followed by CR LF and the discarded content
    // itself.
    EXPECT_NE(log.find("TefTeste LerRespostaRequisicao: ADM, Arquivo inválido desprezado: \"" +
                       gp_.ArqResp() + "\"\r\n" + AnsiToUtf8(invalida)),
              std::string::npos);
    // The log is removed so the next case's search cannot match this case's entry.
    std::filesystem::remove(gp_.ArqLOG());
  }
}

TEST_F(TrocaArquivosTest, HostInterruptsTheWaitForTheResponse) {
  // The fake manager answers statuses but never sends a response, so the response wait runs until
  // the host interrupts it.
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    return GerenciadorPadraoFalso::Resposta{StatusDe(requisicao), {}};
  });
  std::vector<int32_t> segundos;
  std::string recusa;
  componente_.OnAguardaResp = [&](const std::string& Arquivo, int32_t Segundos, bool& Interromper) {
    // Waits for status files are ignored; only the response wait is counted.
    if (Arquivo != gp_.ArqResp()) return;
    segundos.push_back(Segundos);
    // The first tick tries a second ADM while one is pending, and the exception's text is kept.
    if (segundos.size() == 1) {
      // A request made from within the wait is refused; the wait goes on.
      try {
        gp_.ADM();
      } catch (const Exception& e) {
        recusa = e.what();
      }
    }
    // The third tick sets Interromper.
    if (segundos.size() == 3) Interromper = true;
  };

  try {
    gp_.ADM();
    FAIL() << "an interrupted wait has no response to give";
  } catch (const EZuCliSiTefArquivo& e) {
    // An interrupted wait surfaces as the response file not being found.
    EXPECT_EQ(std::string(e.what()), "Arquivo: \r\n" + gp_.ArqResp() + "\r\nnão encontrado");
  }
  EXPECT_EQ(recusa, "Requisição anterior não concluida");
  // Three counted ticks plus the closing -1.
  ASSERT_EQ(segundos.size(), 4u);
  EXPECT_EQ(segundos.back(), -1);
  EXPECT_FALSE(gp_.AguardandoResposta());
  EXPECT_EQ(componente_.EstadoResp(), TZuCliSiTefRespEstado::respNenhum);
  EXPECT_FALSE(FileExists(gp_.ArqReq()));
  // The refused nested ADM sent nothing.
  EXPECT_EQ(gerenciador.Requisicoes().size(), 2u);  // ATV and ADM, nothing from the refused one
}

TEST_F(TrocaArquivosTest, InactiveManagerIsStartedAndCheckedAgain) {
  const std::string marca = pasta_ + "gp_iniciado";
  const std::string programa = pasta_ + "gerenciador";
  // The program only writes a marker file. The fake manager stays silent until the marker exists,
  // so the first check goes unanswered and VerificaAtivo must start the program.
  std::ofstream(programa) << "#!/bin/sh\necho > '" << marca << "'\n";
  ::chmod(programa.c_str(), 0755);
  // The padding spaces are accepted: the marker file shows the program still ran.
  gp_.SetGPExeName("  " + programa + " ");
  // One second keeps the unanswered check short.
  gp_.SetEsperaSTS(1);
  int focos = 0;
  componente_.OnRestauraFocoAplicacao = [&focos](bool& Tratado) {
    ++focos;
    Tratado = true;
  };
  // Answers only once the program has been started.
  GerenciadorPadraoFalso gerenciador(pasta_, [marca](TZuCliSiTefArquivo& requisicao) {
    if (!FileExists(marca)) return GerenciadorPadraoFalso::Resposta{};
    return GerenciadorPadraoFalso::Resposta{StatusDe(requisicao), {}};
  });

  gp_.VerificaAtivo();

  EXPECT_EQ(mensagens_,
            std::vector<std::string>{"opmOK O Gerenciador Padrão não está ativo e será ativado "
                                     "automaticamente!"});
  EXPECT_TRUE(FileExists(marca));
  EXPECT_EQ(focos, 2);  // for the message, then once the program is up
  // Two requests reached the fake manager: the check that went unanswered and the one after the
  // start.
  EXPECT_EQ(gerenciador.Requisicoes().size(), 2u);
}

TEST_F(TrocaArquivosTest, StartingTheManagerProgramNeedsAProgramAndAnInitialisedManager) {
  try {
    // The fixture set no program name.
    gp_.AtivarGP();
    ADD_FAILURE() << "started without a program";
  } catch (const EZuCliSiTefErro& e) {
    EXPECT_STREQ(e.what(), "Nome do executável do Gerenciador Padrão não definido");
  }

  // A second manager on the same component that is never marked initialised.
  GerenciadorTrocaArquivos desligado(componente_);
  desligado.SetGPExeName("/bin/true");
  try {
    desligado.AtivarGP();
    ADD_FAILURE() << "started by a manager that is not initialised";
  } catch (const EZuCliSiTefGPNaoInicializado& e) {
    EXPECT_STREQ(e.what(), "Gerenciador Padrão: TefTeste não foi inicializado");
  }

  const std::string ausente = pasta_ + "nao_existe";
  gp_.SetGPExeName(ausente);
  try {
    gp_.AtivarGP();
    ADD_FAILURE() << "a missing program was reported as started";
  } catch (const Exception& e) {
    // Whatever exception is raised must name the missing path.
    EXPECT_NE(std::string(e.what()).find(ausente), std::string::npos) << e.what();
  }
}

TEST_F(TrocaArquivosTest, UndoingTheLastTransactionTellsTheOperator) {
  struct Caso {
    const char* nome;
    const char* rede;
    const char* nsu;
    Currency valor;
    TZuCliSiTefTipo tipo;
    std::vector<std::string> mensagens;
  };
  // The message lists only the details given. A value of 1250 cents is shown as "12,50"; an empty
  // network and a zero value are left out. A gpTefAuttar manager shows nothing.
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
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    return GerenciadorPadraoFalso::Resposta{StatusDe(requisicao), {}};
  });
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    mensagens_.clear();
    gp_.SetTipo(caso.tipo);

    // "45-6" arrives as 002-000 = 456 with the non-digit dropped, and "FIN" goes into 027-000.
    gp_.NCN(caso.rede, caso.nsu, "FIN", caso.valor, "45-6");

    EXPECT_EQ(mensagens_, caso.mensagens);
    // The last request the fake manager saw is the NCN itself.
    TZuCliSiTefArquivo ncn = ArquivoDe(gerenciador.Requisicoes().back());
    EXPECT_EQ(ncn.LeInformacao(0, 0).AsString(), "NCN");
    EXPECT_EQ(ncn.LeInformacao(2, 0).AsString(), "456");
    EXPECT_EQ(ncn.LeInformacao(27, 0).AsString(), "FIN");
    EXPECT_EQ(ncn.LeInformacao(999, 999).AsString(), "0");
  }
}

TEST_F(TrocaArquivosTest, EarlierCardPaymentsAreConfirmedBeforeAnotherCard) {
  // With multiple cards enabled, starting a card payment first confirms earlier unconfirmed card
  // payments.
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
    auto resposta = std::make_unique<TZuCliSiTefRespTXT>();
    for (const std::string& linha :
         {std::string("000-000 = ") + p.cabecalho, std::string("001-000 = 7"),
          std::string("002-000 = 55"), std::string("009-000 = 0"), std::string("010-000 = REDE"),
          std::string("012-000 = 999"), std::string("027-000 = FIN")}) {
      resposta->Conteudo().Add(linha);
    }
    // Fills the response's properties from the lines just added.
    resposta->ConteudoToProperty();
    resposta->SetCNFEnviado(p.cnf_enviado);
    resposta->SetTipoGP(p.tipo);
    const std::string n = std::to_string(backups.size());
    resposta->SetArqBackup(pasta_ + "backup" + n + ".tef");
    resposta->Conteudo().GravarArquivo(resposta->ArqBackup(), false);
    resposta->SetArqRespPendente(pasta_ + "resposta" + n);
    std::ofstream(resposta->ArqRespPendente()) << "x";
    // The original backup bytes, kept to show that the responses not confirmed are left untouched.
    backups.push_back(LeTudo(resposta->ArqBackup()));
    componente_.RespostasPendentes().Add(std::move(resposta));
  }
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    return GerenciadorPadraoFalso::Resposta{StatusDe(requisicao), {}};
  });

  gp_.IniciarRequisicao("CRT", 0);

  const std::vector<AnsiString> requisicoes = gerenciador.Requisicoes();
  ASSERT_EQ(requisicoes.size(), 3u);  // the confirmation's activity check, CNF, the CRT's check
  TZuCliSiTefArquivo cnf = ArquivoDe(requisicoes[1]);
  // Seven lines: 000, 001, 002, 010, 012, 027 and the trailer, copied from the pending response.
  EXPECT_EQ(cnf.Count(), 7);
  EXPECT_EQ(cnf.LeInformacao(0, 0).AsString(), "CNF");
  EXPECT_EQ(cnf.LeInformacao(2, 0).AsString(), "55");
  EXPECT_EQ(cnf.LeInformacao(10, 0).AsString(), "REDE");
  EXPECT_EQ(cnf.LeInformacao(12, 0).AsString(), "999");
  EXPECT_EQ(cnf.LeInformacao(27, 0).AsString(), "FIN");

  TZuCliSiTefResp& confirmada = componente_.RespostasPendentes()[0];
  EXPECT_TRUE(confirmada.CNFEnviado());
  // The confirmation is written into the backup as 899-001 = S.
  EXPECT_NE(LeTudo(confirmada.ArqBackup()).find("899-001 = S\r\n"), std::string::npos);
  // The pending-response file of the confirmed payment is deleted.
  EXPECT_FALSE(FileExists(confirmada.ArqRespPendente()));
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

TEST_F(TrocaArquivosTest, ReversalCarriesTheTransactionToReverse) {
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    GerenciadorPadraoFalso::Resposta resposta{StatusDe(requisicao), {}};
    if (Cabecalho(requisicao) == "CNC") {
      resposta.respostas.push_back(RespostaDe(requisicao, Linhas({"009-000 = 0"})));
    }
    return resposta;
  });
  // Every field of the transaction to reverse; the CNC must carry them all unchanged.
  const std::vector<std::string> transacao = {
      "002-000 = 123",    "003-000 = 1250",     "004-000 = 1",        "005-000 = CMC7X",
      "006-000 = F",      "007-000 = 11122233", "008-000 = 01022025", "010-000 = REDE",
      "012-000 = 456",    "022-000 = 31122024", "023-000 = 235959",   "033-000 = 341",
      "034-000 = 1234",   "035-000 = 5",        "036-000 = 67890",    "037-000 = 1",
      "038-000 = 000042", "039-000 = 0"};
  // The current response stands for a CRT with identifier 7. Its 000 and 001 are replaced by the
  // CNC's own.
  gp_.Resp().Conteudo().Add("000-000 = CRT");
  gp_.Resp().Conteudo().Add("001-000 = 7");
  for (const std::string& linha : transacao) gp_.Resp().Conteudo().Add(linha);
  gp_.Resp().ConteudoToProperty();

  EXPECT_TRUE(gp_.CNC());

  std::vector<std::string> esperado = {"000-000 = CNC", "001-000 = " + std::to_string(gp_.IDSeq())};
  esperado.insert(esperado.end(), transacao.begin(), transacao.end());
  esperado.push_back("999-999 = 0");
  EXPECT_EQ(ArquivoDe(gerenciador.Requisicoes().back()).Conteudo(), esperado);

  // The form with arguments carries what it is given.
  EXPECT_TRUE(gp_.CNC("REDE", "4-5-6", TDateTime::FromParts(2024, 12, 31, 23, 59, 59),
                      Currency::FromCents(1250)));
  // The date 31/12/2024 23:59:59 becomes 022-000 = 31122024 and 023-000 = 235959. "4-5-6" becomes
  // 456, and 1250 cents becomes 003-000 = 1250.
  EXPECT_EQ(ArquivoDe(gerenciador.Requisicoes().back()).Conteudo(),
            (std::vector<std::string>{"000-000 = CNC", "001-000 = " + std::to_string(gp_.IDSeq()),
                                      "003-000 = 1250", "010-000 = REDE", "012-000 = 456",
                                      "022-000 = 31122024", "023-000 = 235959", "999-999 = 0"}));
}

}  // namespace
}  // namespace kestrom
