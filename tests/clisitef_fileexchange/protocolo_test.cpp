// The file-exchange protocol of the manager base class, run against a standard manager played
// by a thread over real files: request keys, the status wait, the response wait, discarded
// files, interruption and the start of the standard manager program.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_fileexchange/gerenciador_padrao_falso.h"
#include "clisitef_fileexchange/troca_arquivos_fixture.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "support/manual_clock.h"
#include "support/test_system.h"

namespace kestrom {
namespace {

// Passing 500 makes that the request's identifier, and passing 0 takes the next number in the
// sequence, which continues from the last one given: after 500 it is 501, which Req().ID() then
// reports.
TEST_F(TrocaArquivosTest, RequestIdentifierFollowsTheSequenceOrTheCallersNumber) {
  gp_.IniciarRequisicao("ATV", 500);
  // Before FinalizarRequisicao the temporary file holds only the header and the identifier, with
  // no trailer yet.
  EXPECT_EQ(LeTudo(gp_.ArqTmp()), Linhas({"000-000 = ATV", "001-000 = 500"}));
  gp_.IniciarRequisicao("ATV", 0);
  EXPECT_EQ(gp_.Req().ID(), 501);
  EXPECT_EQ(LeTudo(gp_.ArqTmp()), Linhas({"000-000 = ATV", "001-000 = 501"}));
}

// Key 701 joins the application name and version with a space, or holds the version alone when the
// name is empty. Key 716 carries the company name converted to ANSI. Key 706 is 3 only when a
// subtotal handler is set and the component does not register payments, and 1 otherwise. The last
// case shows that none of these keys is written, 706 included, when the name, version and company
// are all empty.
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
  // Every request gets a status file, but only an ADM gets a response, so the activity check is
  // acknowledged and the ADM is approved with status 0.
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    GerenciadorPadraoFalso::Resposta resposta{StatusDe(requisicao), {}};
    if (Cabecalho(requisicao) == "ADM") {
      resposta.respostas.push_back(RespostaDe(requisicao, Linhas({"009-000 = 0"})));
    }
    return resposta;
  });
  // The fake manager keeps every request across the cases, so this counts those already checked
  // and indexes the two that each case adds.
  size_t vistas = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    componente_.Identificacao().SetNomeAplicacao(caso.aplicacao);
    componente_.Identificacao().SetVersaoAplicacao(caso.versao);
    componente_.Identificacao().SetRazaoSocial(caso.razao_social);
    // Cleared first so a handler set by an earlier case does not change the 706 value of a later
    // one.
    componente_.OnComandaECFSubtotaliza = nullptr;
    if (caso.subtotaliza) componente_.OnComandaECFSubtotaliza = [](Currency, int32_t&) {};
    componente_.SetAutoEfetuarPagamento(caso.auto_efetuar_pagamento);

    // Each ADM runs the activity check first, so one call sends two requests to the fake manager.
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
    // Built by hand because Linhas takes only an initializer list, but with the same CR LF after
    // every line.
    AnsiString esperado;
    for (const std::string& linha : adm) esperado += linha + "\r\n";
    EXPECT_EQ(requisicoes[vistas + 1], esperado);
    vistas += 2;
  }
}

TEST_F(TrocaArquivosTest, ResponseIsDecodedProcessedAndRemoved) {
  // Atomic because the fake manager runs this callback on its own thread.
  std::atomic<int> adms{0};
  GerenciadorPadraoFalso gerenciador(pasta_, [&adms](TZuCliSiTefArquivo& requisicao) {
    GerenciadorPadraoFalso::Resposta resposta{StatusDe(requisicao), {}};
    if (Cabecalho(requisicao) == "ADM") {
      // The first ADM is approved with status 0 and the second is refused with 05, which the last
      // check of this test relies on.
      const char* status = adms++ == 0 ? "0" : "05";
      resposta.respostas.push_back(
          RespostaDe(requisicao, Linhas({std::string("009-000 = ") + status, "010-000 = REDE X",
                                         "030-000 = " + Utf8ToAnsi("Operação concluída")})));
    }
    return resposta;
  });
  std::vector<int32_t> sinais;
  // The wait reports -1 when it ends. Each end is recorded as 1 for the status file and 2 for the
  // response file.
  componente_.OnAguardaResp = [&](const std::string& Arquivo, int32_t Segundos, bool&) {
    if (Segundos == -1) sinais.push_back(Arquivo == gp_.ArqSTS() ? 1 : 2);
  };

  EXPECT_TRUE(gp_.ADM());

  EXPECT_EQ(mensagens_, std::vector<std::string>{"opmOK Operação concluída"});
  EXPECT_EQ(gp_.Resp().TipoGP(), TZuCliSiTefTipo::gpTefDial);
  EXPECT_EQ(sinais, (std::vector<int32_t>{1, 1, 2}));  // the ATV's status, the ADM's, its response
  EXPECT_FALSE(gp_.AguardandoResposta());
  // The ATV and the ADM each pass through the same five request states, and then only the ADM goes
  // on to the response states.
  EXPECT_EQ(estados_,
            (std::vector<std::string>{"reqIniciando", "reqCriandoArquivo", "reqAguardandoResposta",
                                      "reqConferindoResposta", "reqFinalizada",  // ATV
                                      "reqIniciando", "reqCriandoArquivo", "reqAguardandoResposta",
                                      "reqConferindoResposta", "reqFinalizada",  // ADM
                                      "respAguardandoResposta", "respNenhum", "respProcessando",
                                      "respConcluida"}));
  // After the response is processed, none of the four exchange files is left in the folders.
  for (const std::string& arquivo : {gp_.ArqTmp(), gp_.ArqReq(), gp_.ArqSTS(), gp_.ArqResp()}) {
    EXPECT_FALSE(FileExists(arquivo)) << arquivo;
  }
  const std::string& tmp = gp_.ArqTmp();
  const std::string& req = gp_.ArqReq();
  const std::string& sts = gp_.ArqSTS();
  const std::string& resp = gp_.ArqResp();
  // The ADM is started before the ATV, because the activity check runs inside the ADM's request
  // and finishes before the ADM's own request does.
  std::vector<std::string> esperado = {"TefTeste IniciarRequisicao: ADM",
                                       "TefTeste IniciarRequisicao: ATV"};
  // Each FinalizarRequisicao logs five steps: closing the temporary file, renaming it to the
  // request file, waiting for the status file, receiving it and checking its content.
  for (const std::string cabecalho : {"ATV", "ADM"}) {
    const std::string prefixo = "TefTeste FinalizarRequisicao: " + cabecalho;
    esperado.insert(
        esperado.end(),
        {prefixo + ", Fechando arquivo: " + tmp, prefixo + ", Renomeando: " + tmp + " para: " + req,
         prefixo + ", Aguardando: " + sts, prefixo + ", Fim da Espera de: " + sts + " Recebido",
         prefixo + ", Verificando conteudo de: " + sts});
  }
  esperado.insert(esperado.end(),
                  {"TefTeste LerRespostaRequisicao: ADM, Aguardando: " + resp,
                   "TefTeste LerRespostaRequisicao: ADM, Fim da Espera de: " + resp + " Recebido",
                   "TefTeste LerRespostaRequisicao: ADM, Verificando conteudo de: " + resp,
                   "TefTeste ProcessarResposta: ADM", "TefTeste FinalizarResposta: ADM"});
  // LinhasDoLog strips the time stamp, so these lines can be compared exactly.
  EXPECT_EQ(LinhasDoLog(), esperado);

  // A refused transaction is processed the same way and reported as not approved.
  EXPECT_FALSE(gp_.ADM());
  // The refused ADM still displays its message, which adds exactly one more.
  EXPECT_EQ(mensagens_.size(), 2u);
}

// The manual clock advances one second on each callback, so with EsperaSTS at 3 the wait reports
// 3, 2, 1 and 0 seconds left, and then -1 when it gives up. AguardandoResposta is true in every
// call except that last one.
TEST_F(TrocaArquivosTest, NoStatusFileWithinEsperaSTSMeansTheManagerIsNotActive) {
  auto relogio = std::make_shared<test::ManualClock>(TDateTime::FromParts(2025, 3, 10, 9, 0, 0));
  SetClock(relogio);
  // The destructor restores the global clock even when an assertion leaves the test early.
  struct RestauraRelogio {
    ~RestauraRelogio() { SetClock(nullptr); }
  } restaura;
  std::vector<int32_t> segundos;
  componente_.OnAguardaResp = [&](const std::string& Arquivo, int32_t Segundos, bool&) {
    EXPECT_EQ(Arquivo, gp_.ArqSTS());
    EXPECT_EQ(gp_.AguardandoResposta(), Segundos != -1);
    segundos.push_back(Segundos);
    relogio->AdvanceSeconds(1);
  };
  gp_.SetEsperaSTS(3);

  // No fake manager is created in this test, so no status file ever appears.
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
  EXPECT_EQ(LinhasDoLog().back(), "TefTeste FinalizarRequisicao: ATV, Fim da Espera de: " +
                                      gp_.ArqSTS() + " Não recebido");
}

TEST_F(TrocaArquivosTest, WrongStatusFileIsACommunicationFailure) {
  struct Caso {
    const char* nome;
    // A plain function pointer, which the captureless lambdas below convert to.
    AnsiString (*status)(TZuCliSiTefArquivo&);
  };
  const Caso casos[] = {
      {"another header",
       [](TZuCliSiTefArquivo& r) {
         return Linhas({"000-000 = ADM", "001-000 = " + Identificador(r), "999-999 = 0"});
       }},
      {"another identifier",
       [](TZuCliSiTefArquivo& r) {
         // The identifier is the request's own with a 1 appended, so it differs while keeping the
         // right header and the trailer.
         return Linhas({"000-000 = ATV", "001-000 = " + Identificador(r) + "1", "999-999 = 0"});
       }},
      {"no trailer",
       [](TZuCliSiTefArquivo& r) {
         return Linhas({"000-000 = ATV", "001-000 = " + Identificador(r)});
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // A fake manager is created in each iteration, so each case answers only its own ATV.
    // Capturing caso by reference holds because the manager ends with the iteration.
    GerenciadorPadraoFalso gerenciador(pasta_, [&caso](TZuCliSiTefArquivo& requisicao) {
      return GerenciadorPadraoFalso::Resposta{caso.status(requisicao), {}};
    });
    try {
      gp_.ATV();
      ADD_FAILURE() << "the status file was accepted";
    } catch (const EZuCliSiTefSTSInvalido& e) {
      EXPECT_STREQ(e.what(), "Falha na comunicação com o Gereciador Padrão: TefTeste");
    }
    for (const std::string& arquivo : {gp_.ArqReq(), gp_.ArqSTS(), gp_.ArqResp()}) {
      EXPECT_FALSE(FileExists(arquivo)) << arquivo;
    }
    // After the failure the request record is left empty, and all three exchange files are
    // removed.
    EXPECT_EQ(gp_.Req().Conteudo().Count(), 0);
  }
}

TEST_F(TrocaArquivosTest, WrongResponseFileIsDiscardedAndTheWaitGoesOn) {
  struct Caso {
    const char* nome;
    AnsiString (*resposta)(TZuCliSiTefArquivo&);
  };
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
    AnsiString invalida;
    // invalida is written on the fake manager's thread and read here, so both sides take this
    // lock.
    std::mutex lock;
    GerenciadorPadraoFalso gerenciador(pasta_, [&](TZuCliSiTefArquivo& requisicao) {
      GerenciadorPadraoFalso::Resposta resposta{StatusDe(requisicao), {}};
      if (Cabecalho(requisicao) == "ADM") {
        std::lock_guard<std::mutex> trava(lock);
        invalida = caso.resposta(requisicao);
        // The invalid response is queued ahead of the valid one, so the wait has to discard it and
        // keep going.
        resposta.respostas = {invalida,
                              RespostaDe(requisicao, Linhas({"009-000 = 0", "010-000 = NOVA"}))};
      }
      return resposta;
    });
    // The response being processed is the valid one.
    std::string rede;
    componente_.OnMudaEstadoResp = [&](TZuCliSiTefRespEstado Estado) {
      // Reading the network name when processing starts shows which of the two files was loaded
      // into the record.
      if (Estado == TZuCliSiTefRespEstado::respProcessando) rede = gp_.Resp().Rede();
    };

    EXPECT_TRUE(gp_.ADM());

    EXPECT_EQ(rede, "NOVA");
    // Held so that invalida is read only after the fake manager's thread has finished writing it.
    std::lock_guard<std::mutex> trava(lock);
    const std::string log = AnsiToUtf8(LeTudo(gp_.ArqLOG()));
    // A discarded file is logged with its path in quotes and then its whole content.
    EXPECT_NE(log.find("TefTeste LerRespostaRequisicao: ADM, Arquivo inválido desprezado: \"" +
                       gp_.ArqResp() + "\"\r\n" + AnsiToUtf8(invalida)),
              std::string::npos);
    // Removed so that each case searches only the log entries it wrote itself.
    std::filesystem::remove(gp_.ArqLOG());
  }
}

TEST_F(TrocaArquivosTest, HostInterruptsTheWaitForTheResponse) {
  // Status files are given but never a response, so only the host can end the response wait.
  GerenciadorPadraoFalso gerenciador(pasta_, [](TZuCliSiTefArquivo& requisicao) {
    return GerenciadorPadraoFalso::Resposta{StatusDe(requisicao), {}};
  });
  std::vector<int32_t> segundos;
  std::string recusa;
  componente_.OnAguardaResp = [&](const std::string& Arquivo, int32_t Segundos, bool& Interromper) {
    // Calls for the status wait are ignored, so only the response wait is counted.
    if (Arquivo != gp_.ArqResp()) return;
    segundos.push_back(Segundos);
    if (segundos.size() == 1) {
      // A request made from within the wait is refused; the wait goes on.
      try {
        // A second request made while the wait is running is refused with an exception, and the
        // outer wait carries on.
        gp_.ADM();
      } catch (const Exception& e) {
        recusa = e.what();
      }
    }
    // Interrupting on the third call leaves one more call, the -1 end report, which makes the four
    // calls checked below.
    if (segundos.size() == 3) Interromper = true;
  };

  try {
    gp_.ADM();
    FAIL() << "an interrupted wait has no response to give";
  } catch (const EZuCliSiTefArquivo& e) {
    // With the wait interrupted, no response file exists, so the call fails as a missing-file
    // error on that path.
    EXPECT_EQ(std::string(e.what()), "Arquivo: \r\n" + gp_.ArqResp() + "\r\nnão encontrado");
  }
  EXPECT_EQ(recusa, "Requisição anterior não concluida");
  ASSERT_EQ(segundos.size(), 4u);
  EXPECT_EQ(segundos.back(), -1);
  EXPECT_FALSE(gp_.AguardandoResposta());
  EXPECT_EQ(componente_.EstadoResp(), TZuCliSiTefRespEstado::respNenhum);
  EXPECT_FALSE(FileExists(gp_.ArqReq()));
  // The refused nested ADM never wrote a request, so only the ATV and the outer ADM reached the
  // fake manager.
  EXPECT_EQ(gerenciador.Requisicoes().size(), 2u);  // ATV and ADM, nothing from the refused one
}

TEST_F(TrocaArquivosTest, InactiveManagerIsStartedAndCheckedAgain) {
  // The program notes its start in "printed" beside itself.
  const std::string marca = pasta_ + "printed";
  const std::string programa = pasta_ + "gerenciador.exe";
  test::InstallPrintStandIn(programa);
  // The name is padded with spaces, so the program can only start if those spaces are removed from
  // the name.
  gp_.SetGPExeName("  " + programa + " ");
  // A one-second status wait keeps the first, unanswered activity check short.
  gp_.SetEsperaSTS(1);
  int focos = 0;
  componente_.OnRestauraFocoAplicacao = [&focos](bool& Tratado) {
    ++focos;
    // Marking the focus restore as handled leaves the component with nothing further to do for it.
    Tratado = true;
  };
  // Answers only once the program has been started.
  GerenciadorPadraoFalso gerenciador(pasta_, [marca](TZuCliSiTefArquivo& requisicao) {
    // An empty answer writes no status file, so the first activity check fails and the program
    // gets started.
    if (!FileExists(marca)) return GerenciadorPadraoFalso::Resposta{};
    return GerenciadorPadraoFalso::Resposta{StatusDe(requisicao), {}};
  });

  gp_.VerificaAtivo();

  EXPECT_EQ(mensagens_,
            std::vector<std::string>{"opmOK O Gerenciador Padrão não está ativo e será ativado "
                                     "automaticamente!"});
  EXPECT_TRUE(FileExists(marca));
  EXPECT_EQ(focos, 2);  // for the message, then once the program is up
  // Both activity checks reach the fake manager: the one left unanswered and the one sent after
  // the program has started.
  EXPECT_EQ(gerenciador.Requisicoes().size(), 2u);
}

TEST_F(TrocaArquivosTest, StartingTheManagerProgramNeedsAProgramAndAnInitialisedManager) {
  try {
    // The fixture never sets a program name, so this call has nothing to start.
    gp_.AtivarGP();
    ADD_FAILURE() << "started without a program";
  } catch (const EZuCliSiTefErro& e) {
    EXPECT_STREQ(e.what(), "Nome do executável do Gerenciador Padrão não definido");
  }

  // MarcarInicializado is never called on this manager. /bin/true exists, so only the
  // initialisation check can refuse the start.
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
    // For a program that does not exist, the error's type is not fixed here, only that its message
    // names the path.
    EXPECT_NE(std::string(e.what()).find(ausente), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kestrom
