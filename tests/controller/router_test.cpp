// The router and the session check, driven as a client drives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/session_registry.h"
#include "controller_server.h"

namespace kestrom::test {
namespace {

// kLive is registered by SetUp; kOther is added only by the test that finishes a session.
constexpr char kLive[] = "6F1C2A9E-0B3D-4E5F-8A7B-1C2D3E4F5A6B";
constexpr char kOther[] = "0A1B2C3D-4E5F-4A7B-8C9D-0E1F2A3B4C5D";

class Router : public ControllerServer {
 protected:
  void SetUp() override {
    ControllerServer::SetUp();
    // A manual clock at kStart lets tests move time; TearDown clears it with SetClock(nullptr).
    clock_ = std::make_shared<ManualClock>(kStart);
    SetClock(clock_);
    // kLive expires exactly kSessionLifetimeSeconds after kStart.
    dm_->SessionList().AddItem(kLive, kStart.AddSeconds(kSessionLifetimeSeconds), 1);
  }

  // The session check passed and the finish handler refused the type: the session is live.
  void ExpectLive(const std::string& session, ClientEnd* client = nullptr) {
    // The type error can come only after the session check passed, so this reply proves the
    // session is live without ending it.
    EXPECT_EQ(Ask(Message("/session/finish", "other", session), client),
              Error("Campo type diferente de session."))
        << session;
  }

  static inline const TDateTime kStart = TDateTime::FromParts(2025, 3, 14, 10, 0, 0);
  std::shared_ptr<ManualClock> clock_;
};

TEST_F(Router, AnswersEnvelopeAndSessionFailures) {
  const struct {
    std::string message;
    std::string reply;
  } cases[] = {
      {R"({"type":"session","session_uuid":"x"})", "Campo route nao encontrado."},
      {R"({"route":"/transaction","session_uuid":"x"})", "Campo type nao encontrado."},
      {Message("/transaction", "transaction"), "Campo session_uuid nao encontrado."},
      {Message("/initialize", "initialize"), "Campo session_uuid nao encontrado."},
      {Message("/Version", "version"), "Campo session_uuid nao encontrado."},
      {R"({"route":"/session/finish","type":"session","session_uuid":12})", "Sessão inválida."},
      {Message("/session/finish", "session", "unknown"), "Sessão inválida."},
      {Message("/initialize", "initialize", "unknown"), "Sessão inválida."},
      {Message("/pinpad/status", "status", "unknown"), "Sessão inválida."},
      {Message("/transaction", "transaction", "unknown"), "Sessão inválida."},
      {Message("/transaction", "Confirmation", "unknown"), "Sessão inválida."},
      {Message("/transaction/cancel", "cancellation", "unknown"), "Sessão inválida."},
      {Message("/no/such/route", "x", "unknown"), "Sessão inválida."},
      {Message("/initialize", "initialize", "6f1c2a9e-0b3d-4e5f-8a7b-1c2d3e4f5a6b"),
       "Sessão inválida."},
  };
  // Route is checked first, then type, then session_uuid, then the session itself; unknown routes
  // still get the session check; a numeric session_uuid or kLive in lower case is invalid, since
  // lookup is exact.
  for (const auto& c : cases) EXPECT_EQ(Ask(c.message), Error(c.reply)) << c.message;
  // The exact bytes show the accented letters escaped in the error reply.
  EXPECT_EQ(Ask(R"({"route":"/x","session_uuid":"nope"})"),
            R"({"type":"error","message":"Sess\u00E3o inv\u00E1lida."})");
  // No refused request added or removed a session.
  EXPECT_EQ(dm_->SessionList().Count(), 1u);
}

TEST_F(Router, LeavesTheConnectionOpenWithoutReplyForTextThatIsNotJson) {
  for (const char* text : {"not json", "{", R"({"route":"/version"} x)", " "}) {
    // ExpectNoReply's probe is still answered, which shows the connection stayed open.
    ExpectNoReply(text);
  }
}

TEST_F(Router, AnswersANumberBeyondTheRangeOfADoubleAsInvalidData) {
  for (const char* text : {R"({"route":"/version","type":"version","n":1e400})",
                           R"({"route":"/transaction","amount":-1e400})"}) {
    EXPECT_EQ(Ask(text), Error("Os dados recebidos são inválidos.")) << text;
  }
}

TEST_F(Router, EndsTheConnectionForJsonThatIsNotAnObject) {
  for (const char* text : {R"([{"route":"/version"}])", R"("text")", "12", "null"}) {
    // Each text gets a fresh connection, since the server closes the one it arrives on.
    auto client = Connect();
    client->SendText(text);
    EXPECT_TRUE(client->WaitClosed()) << text;
  }
  ExpectLive(kLive);  // other connections go on
}

TEST_F(Router, GivesNoReplyToAnUnknownRouteWithALiveSession) {
  // Routes match exactly: "/Version", "/print/" and an empty route are unknown.
  for (const char* route : {"/Version", "/no/such/route", "/print/", ""}) {
    ExpectNoReply(Message(route, "version", kLive));
  }
}

TEST_F(Router, SkipsTheSessionCheckForVersionPrintAndConfirmation) {
  const std::string missing = Error("Campo session_uuid nao encontrado.");
  for (const std::string& text :
       {Message("/version", "version"), Message("/transaction", "confirmation"),
        Message("/transaction", "confirmation", "unknown"), Message("/print", "version")}) {
    // Whatever these send back, none of it may be a session error.
    for (const std::string& reply : RepliesTo(text)) {
      EXPECT_NE(reply, missing) << text;
      EXPECT_NE(reply, Error("Sessão inválida.")) << text;
    }
  }
  // The print route passes the session check but its handler still refuses a type other than
  // print.
  EXPECT_EQ(Ask(Message("/print", "other")), Error("Campo type diferente de print."));
}

TEST_F(Router, ExpiresASessionThirtyMinutesAfterItsStart) {
  // One millisecond before expiry the session is live; at exactly expiry it is reported expired
  // and removed, so the next request finds it invalid.
  clock_->Set(kStart.AddSeconds(kSessionLifetimeSeconds).AddMilliseconds(-1));
  ExpectLive(kLive);
  clock_->Set(kStart.AddSeconds(kSessionLifetimeSeconds));
  EXPECT_EQ(Ask(Message("/initialize", "initialize", kLive)), Error("Sessão expirada."));
  EXPECT_EQ(dm_->SessionList().Count(), 0u);
  EXPECT_EQ(Ask(Message("/initialize", "initialize", kLive)), Error("Sessão inválida."));
}

TEST_F(Router, FinishesOneSessionAndKeepsTheOthers) {
  dm_->SessionList().AddItem(kOther, kStart.AddSeconds(kSessionLifetimeSeconds), 2);
  // A finish request missing its type leaves the session in place.
  EXPECT_EQ(Ask(R"({"route":"/session/finish","session_uuid":")" + std::string(kLive) + "\"}"),
            Error("Campo type nao encontrado."));
  ExpectLive(kLive);

  EXPECT_EQ(Ask(Message("/session/finish", "session", kLive)),
            R"({"type":"session","status":"finished","message":"Sess\u00E3o finalizada com )"
            R"(sucesso."})");
  // A finished session is gone, while kOther stays live.
  EXPECT_EQ(Ask(Message("/session/finish", "session", kLive)), Error("Sessão inválida."));
  ExpectLive(kOther);
}

TEST_F(Router, AcceptsASessionOnAnyConnection) {
  auto second = Connect();
  ExpectLive(kLive, second.get());
  // Closing the first connection leaves the session valid on the second.
  client_.reset();  // the session outlives the connection it names
  ExpectLive(kLive, second.get());
}

}  // namespace
}  // namespace kestrom::test
