// The CliSiTef binding against the simulator library, loaded with the real dynamic loader.
#include "clisitef/zu_clisitef_clisitef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_component/binding_fixture.h"

namespace kestrom::component_test {
namespace {

// The folder is trimmed and a trailing separator dropped, so all three spellings load the same
// library; each Inicializar configures once, giving three journal entries.
TEST_F(BindingTest, FolderWithOrWithoutTrailingSeparatorLoadsTheSameLibrary) {
  for (const std::string& pasta : {kSimDir, kSimDir + "/", "  " + kSimDir + "/ "}) {
    SCOPED_TRACE(pasta);
    tef_.SetPathDLL(pasta);
    tef_.Inicializar();
    EXPECT_TRUE(tef_.Inicializado());
    EXPECT_EQ(tef_.VerificarPresencaPinPad(), "PINPAD conectado com sucesso...");
    tef_.DesInicializar();
    EXPECT_FALSE(tef_.Inicializado());
  }
  EXPECT_EQ(Journal("ConfiguraIntSiTefInterativoEx").size(), 3u);
}

// With an empty folder only the bare file name reaches the loader, and the failure is reported
// against the first entry point, leaving it null.
TEST_F(BindingTest, EmptyFolderUsesTheBareFileName) {
  tef_.SetPathDLL("");
  try {
    tef_.Inicializar();
    FAIL() << "loaded a library from the search path";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "Erro ao carregar a função:ConfiguraIntSiTefInterativoEx de: CliSiTef32I.dll");
  }
  EXPECT_EQ(tef_.EntryPoints().ConfiguraIntSiTefInterativoEx, nullptr);
}

// Entry points are resolved in order and the load stops at the first missing one; the resolved
// ones are kept and a later load looks up only the missing name.
TEST_F(BindingTest, MissingEntryPointStopsTheLoadAndARetryResolvesOnlyThatName) {
  tef_.SetPathDLL(kNoPinPadDir);
  try {
    tef_.Inicializar();
    FAIL() << "a library without VerificaPresencaPinPad was accepted";
  } catch (const EZuCliSiTefErro&) {
    FAIL() << "the loading error is a general error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Erro ao carregar a função:VerificaPresencaPinPad de: CliSiTef32I.dll");
  }
  // The load failed before configuration, so the library was never configured.
  EXPECT_FALSE(tef_.Inicializado());
  EXPECT_TRUE(Journal("ConfiguraIntSiTefInterativoEx").empty());
  const CliSiTefEntryPoints& e = tef_.EntryPoints();
  // The entry points resolved before the missing one stay set after the failure.
  const std::vector<const void*> dez_primeiros = {
      reinterpret_cast<const void*>(e.ConfiguraIntSiTefInterativoEx),
      reinterpret_cast<const void*>(e.IniciaFuncaoSiTefInterativo),
      reinterpret_cast<const void*>(e.LeTrilha3),
      reinterpret_cast<const void*>(e.LeCartaoSeguro),
      reinterpret_cast<const void*>(e.LeCartaoDiretoSeguro),
      reinterpret_cast<const void*>(e.LeCartaoDiretoEx),
      reinterpret_cast<const void*>(e.ContinuaFuncaoSiTefInterativo),
      reinterpret_cast<const void*>(e.FinalizaTransacaoSiTefInterativo),
      reinterpret_cast<const void*>(e.EscreveMensagemPermanentePinPad),
      reinterpret_cast<const void*>(e.ObtemQuantidadeTransacoesPendentes)};
  for (size_t i = 0; i < dez_primeiros.size(); ++i) {
    EXPECT_NE(dez_primeiros[i], nullptr) << "entry point #" << i + 1;
  }
  EXPECT_EQ(e.VerificaPresencaPinPad, nullptr);
  // The message entry point is there, the PIN-pad query is not: asking must fail, not crash.
  EXPECT_EQ(tef_.DefineMensagemPermanentePinPad("OLA"), 0);
  EXPECT_THROW(
      {
        try {
          // With VerificaPresencaPinPad null, the query throws the general "TEF" start error
          // instead of calling it.
          tef_.VerificarPresencaPinPad();
        } catch (const Exception& falha) {
          EXPECT_STREQ(falha.what(), "Erro ao iniciar \"TEF\"");
          throw;
        }
      },
      Exception);

  // The pointer kept from the failed load must survive the retry from the full folder, showing it
  // was not resolved again.
  const auto configura = e.ConfiguraIntSiTefInterativoEx;
  tef_.SetPathDLL(kSimDir);
  tef_.Inicializar();
  EXPECT_TRUE(tef_.Inicializado());
  EXPECT_EQ(e.ConfiguraIntSiTefInterativoEx, configura) << "resolved again from the new folder";
  EXPECT_NE(e.VerificaPresencaPinPad, nullptr);
  // Recovery of pending transactions runs once, on the one successful initialisation.
  EXPECT_EQ(tef_.recuperacoes, 1);
}

// The parameter text is the additional entries trimmed and joined by "; " in brackets, then
// {ValorIncluiTaxa=0;};, then a ParmsClient block only when both CNPJs are set. Case 2: "
// PortaPinPad=COM3 " becomes "PortaPinPad=COM3" and " 12345678000199 " becomes "1=12345678000199";
// case 3 has only the store CNPJ, so no block.
TEST_F(BindingTest, ConfigurationTextTellsTheLibraryEntriesAndBothCnpjs) {
  struct Caso {
    std::vector<std::string> parametros;
    std::string cnpj_loja, cnpj_software_house;
    std::string esperado;
  };
  const Caso casos[] = {
      {{}, "", "", "[];{ValorIncluiTaxa=0;};"},
      {{"TipoPinPad=1", " PortaPinPad=COM3 "},
       " 12345678000199 ",
       "98765432000111",
       "[TipoPinPad=1; PortaPinPad=COM3];{ValorIncluiTaxa=0;};"
       "[ParmsClient=1=12345678000199;2=98765432000111];"},
      {{"Única=1"}, "12345678000199", "", "[\xC3\x9Anica=1];{ValorIncluiTaxa=0;};"},
  };
  for (const Caso& caso : casos) {
    tef_.SetParametrosAdicionais(caso.parametros);
    zu_.SetCNPJLoja(caso.cnpj_loja);
    zu_.SetCNPJDorvex(caso.cnpj_software_house);
    tef_.Inicializar();
    tef_.DesInicializar();
  }
  const auto chamadas = Journal("ConfiguraIntSiTefInterativoEx");
  // One configuration call per case, in case order.
  ASSERT_EQ(chamadas.size(), std::size(casos));
  for (size_t i = 0; i < chamadas.size(); ++i) {
    EXPECT_EQ(chamadas[i]["params"].GetString(), casos[i].esperado) << "case " << i;
    EXPECT_STREQ(chamadas[i]["ip"].GetString(), "127.0.0.1");
    EXPECT_STREQ(chamadas[i]["store"].GetString(), "00000000");
    EXPECT_STREQ(chamadas[i]["terminal"].GetString(), "SE000001");
  }
  // The log records the first case's call, with its address, store, terminal, result 0 and
  // parameter text.
  EXPECT_NE(ReadFile(dir_ + "/tef.log")
                .find("*** ConfiguraIntSiTefInterativoEx. EnderecoIP: 127.0.0.1 CodigoLoja: "
                      "00000000 NumeroTerminal: SE000001 Resultado: 0 ParametrosAdicionais: "
                      "[];{ValorIncluiTaxa=0;};"),
            std::string::npos);
}

// Only codes 1 to 3, 6 to 8 and 10 to 13 raise EZuCliSiTefErro with a text; 0, 4, 5, 9, 14, 99 and
// -1 count as success.
TEST_F(BindingTest, ConfigurationResultsMapToErrorsOrSuccess) {
  struct Caso {
    int resultado;
    const char* erro;  // nullptr: success
  };
  const Caso casos[] = {
      {0, nullptr},
      {4, nullptr},
      {5, nullptr},
      {9, nullptr},
      {14, nullptr},
      {99, nullptr},
      {-1, nullptr},
      {1, "Endereço IP inválido ou não resolvido"},
      {2, "Código da loja inválido"},
      {3, "Código de terminal inválido"},
      {6, "Erro na inicialização do TCP/IP"},
      {7, "Falta de memória"},
      {8, "Não encontrou a dll do \"TEF\" ou ela está com problemas"},
      {10, "O PinPad não está devidamente configurado no arquivo CliSiTef.ini"},
      {11, "Dados inválidos passados pela automação."},
      {12,
       "Modo seguro não ativo (possível falta de configuração no servidor SiTef do arquivo .cha)."},
      {13, "Caminho da DLL inválido (o caminho completo das bibliotecas está muito grande)."},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.resultado);
    Scenario("{\"configure_result\": " + std::to_string(caso.resultado) + "}");
    // The recovery count before the call: success adds one, failure leaves it unchanged.
    const int recuperacoes = tef_.recuperacoes;
    if (caso.erro == nullptr) {
      tef_.Inicializar();
      EXPECT_TRUE(tef_.Inicializado());
      EXPECT_EQ(tef_.recuperacoes, recuperacoes + 1);
    } else {
      try {
        tef_.Inicializar();
        ADD_FAILURE() << "accepted";
      } catch (const EZuCliSiTefErro& e) {
        EXPECT_STREQ(e.what(), caso.erro);
      }
      EXPECT_FALSE(tef_.Inicializado());
      EXPECT_EQ(tef_.recuperacoes, recuperacoes);
      // The library stays loaded.
      EXPECT_EQ(tef_.DefineMensagemPermanentePinPad("X"), 0);
    }
    // Unloaded after every case, failed or not, so the next Inicializar configures again and reads
    // the new scenario.
    tef_.DesInicializar();
  }
}

// A second Inicializar returns at once, neither configuring nor recovering again.
TEST_F(BindingTest, InitialisingAnInitialisedBindingCallsNothing) {
  tef_.Inicializar();
  tef_.Inicializar();
  EXPECT_EQ(Journal("ConfiguraIntSiTefInterativoEx").size(), 1u);
  EXPECT_EQ(tef_.recuperacoes, 1);
}

TEST_F(BindingTest, PinPadPresenceAndItsTexts) {
  // Before any load the presence query throws.
  EXPECT_THROW(tef_.PresencaPinPad(), Exception) << "before loading";
  const struct {
    int pinpad;
    TZuCliSiTefPresencaPinPad presenca;
    const char* texto;
  } casos[] = {
      {1, TZuCliSiTefPresencaPinPad::ppConectado, "PINPAD conectado com sucesso..."},
      {0, TZuCliSiTefPresencaPinPad::ppNenhum, "Nenhum PINPAD conectado..."},
      {-1, TZuCliSiTefPresencaPinPad::ppErro, "Erro na DLL ou arquivo .INI do PINPAD"},
      {2, TZuCliSiTefPresencaPinPad::ppDesconhecido, ""},
  };
  // Pinpad 1, 0 and -1 map to connected, none and error; any other value such as 2 is unknown with
  // an empty text.
  for (const auto& [pinpad, presenca, texto] : casos) {
    Scenario("{\"pinpad\": " + std::to_string(pinpad) + "}");
    tef_.Inicializar();
    EXPECT_EQ(Name(tef_.PresencaPinPad()), Name(presenca)) << "pinpad " << pinpad;
    EXPECT_EQ(tef_.VerificarPresencaPinPad(), texto) << "pinpad " << pinpad;
    tef_.DesInicializar();
  }
  // After DesInicializar the query fails with the same error as a library never loaded.
  try {
    tef_.VerificarPresencaPinPad();
    FAIL() << "answered after unloading";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Erro ao iniciar \"TEF\"");
  }
}

TEST_F(BindingTest, PinPadMessageNeedsTheLibrary) {
  EXPECT_THROW(tef_.DefineMensagemPermanentePinPad("OLA"), Exception);
  tef_.Inicializar();
  // The code page 1252 byte reaches the journal as the two UTF-8 bytes of the same letter.
  EXPECT_EQ(tef_.DefineMensagemPermanentePinPad("Caixa \xE7"), 0);
  const auto chamadas = Journal("EscreveMensagemPermanentePinPad");
  ASSERT_EQ(chamadas.size(), 1u);
  EXPECT_STREQ(chamadas[0]["message"].GetString(), "Caixa \xC3\xA7");
}

TEST_F(BindingTest, ReturnCodeTextsAreShownAsExceptions) {
  const std::pair<int, std::string> casos[] = {
      {-1, "Módulo não inicializado"},
      {-2, "Operação cancelada pelo operador"},
      {-3, "Fornecida uma modalidade inválida"},
      {-4, "Falta de memória para rodar a função"},
      {-5,
       "Não foi possivel realizar a conexão com o servidor SiTef\r\nPor favor tente mais "
       "tarde..."},
      {-6, "Operação cancelada pelo usuário"},
      {-7, "Operadora do cartão de crédito off-line (-7)"},
      {-43, "Operadora do cartão de crédito off-line (-43)"},
      {5, "Negada pelo autorizador (5)"},
  };
  for (const auto& [codigo, texto] : casos) {
    mensagens_.clear();
    // Each code yields exactly one opmExcept message; -7, -43 and 5 carry the code itself in
    // parentheses.
    tef_.MensagemErroRetorno(codigo);
    ASSERT_EQ(mensagens_.size(), 1u) << codigo;
    EXPECT_EQ(mensagens_[0].first, TZuCliSiTefOperacaoMensagem::opmExcept);
    EXPECT_EQ(mensagens_[0].second, texto);
  }
}

// With status 0 the friend identifier is the trimmed id, "\r ( ", the trimmed complement and " )":
// "6277 1234  " and "Maria José " give "6277 1234\r ( Maria José )". With status 3 and an empty
// complement it is the id alone.
TEST_F(BindingTest, SecureCardReadSetsTheFriendIdentifier) {
  struct Caso {
    std::string card_read;
    std::string id_amigo;
  };
  const Caso casos[] = {
      {R"({"status": 0, "id": "6277 1234  ", "complement": "Maria José "})",
       "6277 1234\r ( Maria José )"},
      {R"({"status": 3, "id": "42", "complement": ""})", "42"},
  };
  EXPECT_THROW(tef_.LerCartaoSeguro(), Exception) << "before loading";
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.card_read);
    Scenario("{\"card_read\": " + caso.card_read + "}");
    tef_.Inicializar();
    mensagens_.clear();
    const int status = tef_.LerCartaoSeguro();
    // The read's status from the scenario is returned as it is.
    EXPECT_EQ(status, caso.id_amigo == "42" ? 3 : 0);
    EXPECT_EQ(zu_.IDAmigo(), caso.id_amigo);
    using Op = TZuCliSiTefOperacaoMensagem;
    // Operator and customer each see the prompt before the read, and both displays are cleared
    // after it.
    const std::vector<std::pair<Op, std::string>> esperadas = {
        {Op::opmExibirMsgOperador, "Passe o cartão"},
        {Op::opmExibirMsgCliente, "Passe o cartão"},
        {Op::opmExibirMsgOperador, ""},
        {Op::opmExibirMsgCliente, ""}};
    EXPECT_EQ(mensagens_, esperadas);
    tef_.DesInicializar();
  }
  // Across both reads the journal holds two PIN-pad messages, the second being the closing text.
  const auto mensagens_pinpad = Journal("EscreveMensagemPermanentePinPad");
  ASSERT_EQ(mensagens_pinpad.size(), 2u);
  EXPECT_STREQ(mensagens_pinpad[1]["message"].GetString(), "** BOA VIAGEM **");
}

TEST_F(BindingTest, TrackThreeReadFramesTheCallWithPinPadMessages) {
  EXPECT_THROW(
      {
        AnsiString resposta;
        tef_.LerTrilha3(resposta);
      },
      Exception)
      << "before loading";
  Scenario(R"({"track3_status": 7})");
  tef_.Inicializar();
  AnsiString resposta = "inalterada";
  // The scenario's status comes back unchanged, and resposta keeps its earlier text.
  EXPECT_EQ(tef_.LerTrilha3(resposta), 7);
  EXPECT_EQ(resposta, "inalterada");
  // The PIN pad shows "ID Amigo" before the read and the closing text after it.
  const auto mensagens_pinpad = Journal("EscreveMensagemPermanentePinPad");
  ASSERT_EQ(mensagens_pinpad.size(), 2u);
  EXPECT_STREQ(mensagens_pinpad[0]["message"].GetString(), "ID Amigo");
  EXPECT_STREQ(mensagens_pinpad[1]["message"].GetString(), "** BOA VIAGEM **");
  EXPECT_EQ(Journal("LeTrilha3").size(), 1u);
}

// These values do not follow the setters: SetNumVias(1) leaves two copies, and AtivarGP throws a
// general Exception, not EZuCliSiTefErro.
TEST_F(BindingTest, FixedSettingsOfTheCliSiTefManager) {
  tef_.SetNumVias(1);
  EXPECT_EQ(tef_.NumVias(), 2);
  try {
    tef_.AtivarGP();
    FAIL() << "activated";
  } catch (const EZuCliSiTefErro&) {
    FAIL() << "not a general error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "CliSiTef não pode ser ativado localmente");
  }
  EXPECT_EQ(tef_.Name(), "CliSiTef");
  EXPECT_EQ(tef_.Tipo(), TZuCliSiTefTipo::gpCliSiTef);
  EXPECT_EQ(tef_.Resp().TipoGP(), TZuCliSiTefTipo::gpCliSiTef);
  EXPECT_EQ(tef_.OperacaoATV(), 111);
  EXPECT_EQ(tef_.OperacaoADM(), 110);
  EXPECT_EQ(tef_.OperacaoCRT(), 0);
  EXPECT_EQ(tef_.OperacaoCHQ(), 1);
  EXPECT_EQ(tef_.OperacaoCNC(), 200);
  EXPECT_EQ(tef_.OperacaoReImpressao(), 112);
}

}  // namespace
}  // namespace kestrom::component_test
