// "/initialize" and "/pinpad/status" end to end with the simulator library.
#include <gtest/gtest.h>

#include "session_server.h"

namespace kestrom::test {
namespace {

using TefStatusTest = SessionServer;

// The success reply to "/initialize", expected after both the configuring and the non-configuring
// call below.
const std::string kInitialized = R"({"type":"initialize","message":"Inicializado com sucesso."})";

TEST_F(TefStatusTest, WrongOrMissingTypesAreRefused) {
  const std::string session = OpenSession();
  // The type must match exactly: "initialise" is refused.
  EXPECT_EQ(RepliesTo(Message("/initialize", "initialise", session)),
            std::vector<std::string>{Error("Campo type diferente de initialize.")});
  EXPECT_EQ(RepliesTo(Message("/pinpad/status", "pinpad", session)),
            std::vector<std::string>{Error("Campo type diferente de pinpad.")});
  EXPECT_EQ(RepliesTo(R"({"route":"/pinpad/status","session_uuid":")" + session + "\"}"),
            std::vector<std::string>{Error("Campo type nao encontrado.")});
}

TEST_F(TefStatusTest, InitializeReportsAFailureAndInitialisesOnlyWhenNotInitialised) {
  const std::string session = OpenSession();
  // A start whose configuration fails leaves CliSiTef uninitialised; the session stays valid.
  Scenario(R"({"configure_result": 3})");
  Start(With(GoodClaims(), "store_code", "11111111"));
  // Each route prefixes its own context to the failure text the configuration left: "Erro ao
  // conectar com servidor TEF: " for initialize and "Erro ao verificar pinpad: " for status.
  EXPECT_EQ(RepliesTo(Message("/initialize", "initialize", session)),
            std::vector<std::string>{
                Error("Erro ao conectar com servidor TEF: Erro ao conectar com servidor TEF")});
  EXPECT_EQ(RepliesTo(Message("/pinpad/status", "status", session)),
            std::vector<std::string>{
                Error("Erro ao verificar pinpad: Erro ao conectar com servidor TEF")});

  Scenario("{}");
  ClearJournal();
  EXPECT_EQ(RepliesTo(Message("/initialize", "initialize", session)),
            std::vector<std::string>{kInitialized});
  // The first initialize after the failure configures once.
  EXPECT_EQ(Journal("ConfiguraIntSiTefInterativoEx").size(), 1u);
  EXPECT_EQ(RepliesTo(Message("/initialize", "initialize", session)),
            std::vector<std::string>{kInitialized});
  // The journal was not cleared, so the count staying at 1 shows that the second initialize
  // configured nothing.
  EXPECT_EQ(Journal("ConfiguraIntSiTefInterativoEx").size(), 1u);
}

TEST_F(TefStatusTest, PinPadStatusFollowsTheLibrarysAnswer) {
  struct Case {
    int pinpad;
    std::string reply;
  };
  // 1, 0 and -1 map to connected, disconnected and error. Any other answer, such as 2, gives empty
  // status and message.
  const Case cases[] = {
      {1, R"({"type":"status","status":"connected","message":"PinPad conectado"})"},
      {0, R"({"type":"status","status":"disconnected","message":"Nenhum PinPad conectado"})"},
      {-1, R"({"type":"status","status":"error","message":"Erro na dll ou arquivo de )"
           R"(configura\u00E7\u00E3o do PinPad"})"},
      {2, R"({"type":"status","status":"","message":""})"},
  };
  int store = 0;
  for (const Case& c : cases) {
    // The library reads its scenario when it is configured: a new store configures it again.
    Scenario(R"({"pinpad": )" + std::to_string(c.pinpad) + "}");
    const std::string session =
        OpenSession(With(GoodClaims(), "store_code", std::to_string(++store)));
    EXPECT_EQ(RepliesTo(Message("/pinpad/status", "status", session)),
              std::vector<std::string>{c.reply})
        << "pinpad " << c.pinpad;
  }
}

}  // namespace
}  // namespace kestrom::test
