// "/session/start" end to end: token checks, claims applied to CliSiTef, the TLS configuration
// file, re-initialisation only on a changed configuration, the reply and its expiry.
#include "controller/session_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

#include "controller/field_text.h"
#include "net/json_writer.h"
#include "net/jwt.h"
#include "session_server.h"
#include "support/test_system.h"

namespace kestrom::test {
namespace {

using SessionStartTest = SessionServer;

// The base64url text of `text`, without padding.
std::string Base64Url(const std::string& text) {
  // The base64url alphabet: index 62 is '-' and 63 is '_', so no '+' or '/' appears in the output.
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // `bits` keeps the input bits not yet emitted in its low end, and `count` says how many there
  // are. Older bits shift out of the top of the 32-bit word, but only the low `count` bits (fewer
  // than 14) are ever read.
  uint32_t bits = 0;
  int count = 0;
  for (const unsigned char c : text) {
    // Each byte adds 8 bits, and the inner loop emits one character per whole 6-bit group, highest
    // bits first.
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) out += kAlphabet[(bits >> (count -= 6)) & 63];
  }
  // Leftover 2 or 4 bits are padded on the right with zeros into one last character, and no '='
  // follows. Example: "M" (01001101) emits 010011 = 19 'T', then the leftover 01 becomes 010000 =
  // 16 'Q', giving "TQ".
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  return out;
}

// `good` claims of a session start made to go through the TLS gateway with registration token
// "REG-1".
JsonValue TlsClaims(const JsonValue& good) {
  // Each With call returns claims with one more member set, so `good` itself is left as it was.
  JsonValue claims = With(good, "connection_type", "TLS");
  claims = With(claims, "store_cnpj", "12.345.678/0001-99");
  claims = With(claims, "tef_cnpj", "98.765.432/0001-10");
  // With connection_type "TLS", the store CNPJ is the first claim checked, as the "missing TLS
  // claim" case in the failure test shows.
  return With(claims, "registration_token", "REG-1");
}

// Formats journal entries one per line as ip|store|terminal|params. Find is dereferenced
// unchecked, so every entry must carry all four members.
std::string Configurations(const std::vector<JsonValue>& entries) {
  std::string text;
  for (const JsonValue& entry : entries) {
    text += JsonValueText(*entry.Find("ip")) + "|" + JsonValueText(*entry.Find("store")) + "|" +
            JsonValueText(*entry.Find("terminal")) + "|" + JsonValueText(*entry.Find("params")) +
            "\n";
  }
  return text;
}

// `logged` says whether the failure also goes to the log as "Erro ao iniciar sessão: ". Here that
// holds only for the missing-claim and integer-conversion cases; token, type and range refusals
// are not logged that way.
TEST_F(SessionStartTest, EachFailureIsAnsweredWithItsTextAndOpensNoSession) {
  const JsonValue good = GoodClaims();
  const std::string token = Token(good);
  // The token's first dot-separated segment is a real header. It is reused below to build a token
  // whose only fault is its payload.
  const std::string header = token.substr(0, token.find('.'));
  struct Case {
    const char* name;
    std::string message;
    std::string reply;
    bool logged;
  };
  // Token-level checks come first: type, token presence, segment count, payload parsing and
  // signature. The claim checks follow. "two parts" drops the last segment and "five parts"
  // appends two. The company_id case expects the number shown with a comma, "1,5", in its message.
  const Case cases[] = {
      {"type is not session",
       R"({"route":"/session/start","type":"Session","token":")" + token + "\"}",
       "Configuração de entrada inválida: type diferente de \"session\".", false},
      {"no type", R"({"route":"/session/start","token":")" + token + "\"}",
       "Campo type nao encontrado.", false},
      {"no token", R"({"route":"/session/start","type":"session"})", "Campo token nao encontrado.",
       false},
      {"two parts", StartMessage(token.substr(0, token.rfind('.'))),
       "Malformed Compact Serialization", false},
      {"five parts", StartMessage(token + ".a.b"),
       "Compact Serialization appears to be a JWE Token wich is not (yet) supported", false},
      {"payload is not JSON", StartMessage(header + "." + Base64Url("not json") + ".c2ln"),
       "Dados de sessão inválidos.", false},
      {"signed with another key", StartMessage(SignJWT(JwsAlgorithm::kHS256, "another key", good)),
       "Acesso não autorizado.", false},
      {"missing claim", StartMessage(Token(Without(good, "ip_address"))),
       "Campo ip_address nao encontrado.", true},
      {"missing TLS claim", StartMessage(Token(With(good, "connection_type", "TLS"))),
       "Campo store_cnpj nao encontrado.", true},
      {"sale_id not an integer", StartMessage(Token(With(good, "sale_id", "12a"))),
       "'12a' is not a valid integer value", true},
      {"company_id not an integer", StartMessage(Token(With(good, "company_id", 1.5))),
       "'1,5' is not a valid integer value", true},
      {"sale_id below 1", StartMessage(Token(With(good, "sale_id", 0))),
       "ID de venda não informado.", false},
      {"blank callback_url", StartMessage(Token(With(good, "callback_url", "   "))),
       "URL de callback não informada.", false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> replies = RepliesTo(c.message);
    ASSERT_FALSE(replies.empty()) << c.name;
    EXPECT_EQ(replies.back(), Error(c.reply)) << c.name;
    // Comparing with `logged` also fails when a case that must not be logged is.
    EXPECT_EQ(log_.Contains("Erro ao iniciar sessão: " + c.reply), c.logged) << c.name;
    // No failure, whatever its stage, may leave a session in the list.
    EXPECT_EQ(dm_->SessionList().Count(), 0u) << c.name;
  }
  // No case reaches the success log line.
  EXPECT_FALSE(log_.Contains("Sessão iniciada"));
}

TEST_F(SessionStartTest, ATlsConfigurationFileThatCannotBeWrittenIsReportedAndLogged) {
  // A folder where the file belongs cannot be written as a file.
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "dll/CONFITLS.INI"));
  // TLS claims make the controller write CONFITLS.INI, which the directory created above prevents.
  JsonValue claims = TlsClaims(GoodClaims());
  const std::vector<std::string> replies = Start(claims);
  ASSERT_EQ(replies.size(), 1u);
  // The error text comes from the failed file write and is not fixed here. It is read back from
  // the reply, so it only has to be non-empty, equal to the error reply and logged.
  const std::string message = Member(replies[0], "message");
  EXPECT_EQ(replies[0], Error(message));
  EXPECT_FALSE(message.empty());
  EXPECT_TRUE(log_.Contains("Erro ao iniciar sessão: " + message)) << message;
  EXPECT_EQ(dm_->SessionList().Count(), 0u);
}

TEST_F(SessionStartTest, ASuccessfulStartAnswersWithTheSessionAndTheTerminalNumber) {
  // Together with secctional_code 12345 this must yield terminal number AG123412, in the reply,
  // the log and the journal alike.
  ini_->WriteInteger("sitef", "pdv_number", 123);
  const std::vector<std::string> replies =
      Start(With(With(GoodClaims(), "secctional_code", 12345), "store_code", "LOJA0001"));
  ASSERT_FALSE(replies.empty());
  const std::string uuid = Member(replies.back(), "session_uuid");
  // Uppercase hex, version nibble 4 and variant nibble 8 to B: a random (version 4) UUID.
  EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                                                "[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << uuid;
  JsonValue expected = JsonValue::Object();
  expected.Add("type", "session");
  expected.Add("status", "created");
  expected.Add("message", "Sessão criada com sucesso.");
  // The expiration depends on the real clock here, so it is copied from the reply. The next test
  // pins its value.
  expected.Add("expiration", Member(replies.back(), "expiration"));
  expected.Add("session_uuid", uuid);
  expected.Add("store_code", "LOJA0001");
  expected.Add("terminal_number", "AG123412");
  // The whole serialised text is compared, which also fixes the member order.
  EXPECT_EQ(replies.back(), WriteJson(expected));
  EXPECT_TRUE(log_.Contains("Sessão iniciada: terminal AG123412, loja LOJA0001, operador Maria."));
  const std::vector<JsonValue> configurations = Journal("ConfiguraIntSiTefInterativoEx");
  ASSERT_FALSE(configurations.empty());
  // A plain start with no additional parameters sends an empty bracket pair followed by the
  // ValorIncluiTaxa block.
  EXPECT_EQ(Configurations({configurations.back()}),
            "10.0.0.5|LOJA0001|AG123412|[];{ValorIncluiTaxa=0;};\n");
  // The session works on a later request.
  EXPECT_EQ(
      RepliesTo(R"({"route":"/initialize","type":"initialize","session_uuid":")" + uuid + "\"}"),
      std::vector<std::string>{R"({"type":"initialize","message":"Inicializado com )"
                               R"(sucesso."})"});
}

TEST_F(SessionStartTest, ExpirationIsHalfAnHourAfterTheStartWrittenInUtc) {
  const char* const saved = std::getenv("TZ");
  // The old value is copied before SetEnv, because the pointer getenv returned may not survive the
  // environment change.
  const std::string saved_tz = saved == nullptr ? "" : saved;
  SetEnv("TZ", "<-03>3");
  // tzset makes the C library read the changed TZ. It is called again after restoring.
  tzset();
  SetClock(std::make_shared<ManualClock>(TDateTime::FromParts(2025, 3, 5, 14, 7, 9, 123)));
  const std::vector<std::string> replies = Start(GoodClaims());
  // TZ is restored before any assertion, so a failing ASSERT cannot leave the zone changed for
  // later tests.
  if (saved == nullptr) {
    UnsetEnv("TZ");
  } else {
    SetEnv("TZ", saved_tz);
  }
  tzset();
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(Member(replies.back(), "expiration"), "2025-03-05T17:37:09.123Z");
}

TEST_F(SessionStartTest, AStartRemovesEveryExpiredSession) {
  const TDateTime now = TDateTime::FromParts(2025, 3, 5, 14, 0, 0);
  SetClock(std::make_shared<ManualClock>(now));
  TSessionList& sessions = dm_->SessionList();
  // The time given to AddItem is compared with the clock. A session at exactly `now` counts as
  // expired, while one a millisecond later stays.
  sessions.AddItem("EXPIRED-NOW", now, 1);
  sessions.AddItem("LIVE", now.AddMilliseconds(1), 2);
  sessions.AddItem("EXPIRED-EARLIER", now.AddSeconds(-60), 3);
  const std::string started = OpenSession();
  EXPECT_FALSE(sessions.GetSession("EXPIRED-NOW"));
  EXPECT_FALSE(sessions.GetSession("EXPIRED-EARLIER"));
  EXPECT_TRUE(sessions.GetSession("LIVE"));
  EXPECT_TRUE(sessions.GetSession(started));
  // Two sessions remain: LIVE and the one just started.
  EXPECT_EQ(sessions.Count(), 2u);
}

TEST_F(SessionStartTest, CliSiTefIsConfiguredAgainOnlyWhenServerStoreTerminalOrTokenChange) {
  JsonValue tls = TlsClaims(GoodClaims());
  // A reconfiguration sends these two progress messages before the reply, the second clearing the
  // text.
  const std::vector<std::string> reinitialised = {Progress("Inicializando TEF..."), Progress("")};
  struct Step {
    const char* name;
    JsonValue claims;
    int pdv_number;
    bool reconfigured;
  };
  // Steps run in order, each compared with the state the previous one left. Operator, additional
  // parameters, sale and company change nothing. Store, server, section code, pdv_number and
  // registration token each cause a new configuration. The last step keeps pdv_number 4, so only
  // its token differs.
  const Step steps[] = {
      {"the same claims again", tls, 0, false},
      {"another operator", With(tls, "operator", "Joana"), 0, false},
      {"other additional parameters", With(tls, "additional_parameters", "A=1\r\nB=2"), 0, false},
      {"another sale and company", With(With(tls, "sale_id", 8), "company_id", 9), 0, false},
      {"another store", With(tls, "store_code", "11111111"), 0, true},
      {"another server", With(tls, "ip_address", "10.0.0.6"), 0, true},
      {"another section code", With(tls, "secctional_code", 13), 0, true},
      {"another pdv_number", tls, 4, true},
      {"another registration token", With(tls, "registration_token", "REG-2"), 4, true},
  };

  // The first start always configures CliSiTef, since nothing was configured before.
  std::vector<std::string> replies = Start(tls);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(replies.begin(), replies.begin() + 2), reinitialised);
  EXPECT_EQ(Member(replies[2], "status"), "created");
  EXPECT_FALSE(Journal("ConfiguraIntSiTefInterativoEx").empty());
  EXPECT_TRUE(log_.Contains("Inicializando CliSiTef..."));
  EXPECT_TRUE(log_.Contains("CliSiTef inicializado."));

  for (const Step& step : steps) {
    ini_->WriteInteger("sitef", "pdv_number", step.pdv_number);
    // Clearing the journal makes each step's count cover only its own start.
    ClearJournal();
    replies = Start(step.claims);
    ASSERT_FALSE(replies.empty()) << step.name;
    EXPECT_EQ(Member(replies.back(), "status"), "created") << step.name;
    EXPECT_EQ(std::vector<std::string>(replies.begin(), replies.end() - 1),
              step.reconfigured ? reinitialised : std::vector<std::string>{})
        << step.name;
    // Unloaded and configured twice: the component, then its CliSiTef manager once more.
    EXPECT_EQ(Journal("ConfiguraIntSiTefInterativoEx").size(), step.reconfigured ? 2u : 0u)
        << step.name;
  }
  // Every step opens a session besides the first start, and none replaces another.
  EXPECT_EQ(dm_->SessionList().Count(), std::size(steps) + 1);
}

TEST_F(SessionStartTest, TlsClaimsWriteTheGatewayConfigurationAndAPlainStartRemovesIt) {
  const std::string confitls = dir_ + "dll/CONFITLS.INI";
  JsonValue tls = TlsClaims(GoodClaims());
  tls = With(tls, "additional_parameters", "A=1\nB=2\n");
  OpenSession(tls);
  // Line ends are the platform's INI writer's own (CR LF on Windows).
  std::string written = ReadFile(confitls);
  // Dropping CR makes the comparison hold on both line-end conventions.
  std::erase(written, '\r');
  EXPECT_EQ(written, std::string("[ConfiguracaoTLS]\nTipoComunicacaoExterna=TLSGWP\n") +
                         "URLTLS=" + kTlsGatewayHost + "\nTokenRegistro=REG-1\n");
  std::vector<JsonValue> configurations = Journal("ConfiguraIntSiTefInterativoEx");
  ASSERT_FALSE(configurations.empty());
  // "A=1\nB=2\n" becomes "[A=1;B=2]", with the trailing empty line dropped. The CNPJs lose their
  // punctuation in ParmsClient, for example 12.345.678/0001-99 becomes 12345678000199.
  EXPECT_EQ(JsonValueText(*configurations.back().Find("params")),
            "[A=1;B=2];{ValorIncluiTaxa=0;};[ParmsClient=1=12345678000199;2=98765432000110];");

  // "TLS" is compared exactly: anything else is a plain start. The store changes so that the
  // library is configured again and shows the CNPJs gone.
  ClearJournal();
  OpenSession(With(With(tls, "connection_type", "tls"), "store_code", "11111111"));
  // A plain start deletes the file a TLS start wrote.
  EXPECT_FALSE(std::filesystem::exists(confitls));
  configurations = Journal("ConfiguraIntSiTefInterativoEx");
  ASSERT_FALSE(configurations.empty());
  EXPECT_EQ(JsonValueText(*configurations.back().Find("params")),
            "[A=1;B=2];{ValorIncluiTaxa=0;};");
  // With no file to remove, a plain start still works.
  OpenSession(Without(tls, "connection_type"));
}

TEST_F(SessionStartTest, ARegistrationTokenWithControlCharactersIsRefusedAndNothingIsWritten) {
  const std::string confitls = dir_ + "dll/CONFITLS.INI";
  JsonValue tls = TlsClaims(GoodClaims());
  OpenSession(tls);
  // The file after a good TLS start. Every refused value must leave it byte for byte the same.
  const std::string before = ReadFile(confitls);
  ClearJournal();
  struct Case {
    const char* name;
    std::string token;
    std::string refusal;
  };
  // The refusal names the first control byte found, in hex: the CR LF case reports 0x0D. The NUL
  // value is built with an explicit length, because a literal alone would end at the NUL. The
  // unit-separator literal is split so that "2" is not read as part of the \x1f escape.
  const Case cases[] = {
      {"CR LF adding a second URLTLS", "REG-2\r\nURLTLS=attacker.example",
       "Valor inválido em registration_token: contém um caractere de controle (0x0D)."},
      {"LF adding a section", "REG-2\n[Outra]\nChave=1",
       "Valor inválido em registration_token: contém um caractere de controle (0x0A)."},
      {"NUL", std::string("REG-2\0x", 7),
       "Valor inválido em registration_token: contém um caractere de controle (0x00)."},
      {"unit separator",
       "REG\x1f"
       "2",
       "Valor inválido em registration_token: contém um caractere de controle (0x1F)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Start(With(tls, "registration_token", c.token)),
              std::vector<std::string>{Error(c.refusal)})
        << c.name;
    EXPECT_TRUE(log_.Contains("Erro ao iniciar sessão: " + c.refusal)) << c.name;
    EXPECT_EQ(ReadFile(confitls), before) << c.name;
  }
  // Only the first good start left a session. The empty journal shows that refused tokens are
  // stopped before any configuration.
  EXPECT_EQ(dm_->SessionList().Count(), 1u);
  EXPECT_TRUE(Journal("ConfiguraIntSiTefInterativoEx").empty());
}

TEST_F(SessionStartTest, ATokenPastItsExpiryOrBeforeItsStartBeyondFiveMinutesIsRefused) {
  const TDateTime now = TDateTime::FromParts(2025, 3, 5, 14, 7, 9);
  SetClock(std::make_shared<ManualClock>(now));
  // The claims are in whole seconds since the epoch. The refusal log shows them in the clock's own
  // time: utc - 301 prints 14:02:08, which is 14:07:09 minus 5 minutes 1 second.
  const int64_t utc = now.ToUnixMillisUtc() / 1000;
  const std::string refused = "Token de sessão recusado: ";
  struct Case {
    const char* name;
    JsonValue claims;
    std::string log;  // the refusal's log line; empty: the session is created
  };
  // The leeway is 300 seconds each way: exp 300 s past is accepted and 301 s refused, nbf 240 s
  // ahead is accepted and 600 s refused. A fractional number is accepted, while a string, boolean
  // or null is not a number.
  const Case cases[] = {
      {"no exp or nbf", GoodClaims(), ""},
      {"expired an hour ago", With(GoodClaims(), "exp", utc - 3600),
       refused + "expirou em 05/03/2025 13:07:09 (exp " + std::to_string(utc - 3600) + ")."},
      {"expired 301 s ago", With(GoodClaims(), "exp", utc - 301),
       refused + "expirou em 05/03/2025 14:02:08 (exp " + std::to_string(utc - 301) + ")."},
      {"expired 300 s ago: within the leeway", With(GoodClaims(), "exp", utc - 300), ""},
      {"expires in an hour", With(GoodClaims(), "exp", utc + 3600), ""},
      {"fractional exp ahead",
       With(GoodClaims(), "exp", JsonValue::Number(std::to_string(utc) + ".5")), ""},
      {"valid from in 10 minutes", With(GoodClaims(), "nbf", utc + 600),
       refused + "válido somente a partir de 05/03/2025 14:17:09 (nbf " +
           std::to_string(utc + 600) + ")."},
      {"valid from in 4 minutes: within the leeway", With(GoodClaims(), "nbf", utc + 240), ""},
      {"valid since an hour ago", With(GoodClaims(), "nbf", utc - 3600), ""},
      {"exp as a string", With(GoodClaims(), "exp", std::to_string(utc + 3600)),
       refused + "a declaração exp não é um número."},
      {"nbf as a boolean", With(GoodClaims(), "nbf", true),
       refused + "a declaração nbf não é um número."},
      {"exp null", With(GoodClaims(), "exp", JsonValue()),
       refused + "a declaração exp não é um número."},
  };
  for (const Case& c : cases) {
    // The count is taken per case, since accepted cases add a session each.
    const size_t sessions = dm_->SessionList().Count();
    const std::vector<std::string> replies = Start(c.claims);
    ASSERT_FALSE(replies.empty()) << c.name;
    if (c.log.empty()) {
      EXPECT_EQ(Member(replies.back(), "status"), "created") << c.name << ": " << replies.back();
      EXPECT_EQ(dm_->SessionList().Count(), sessions + 1) << c.name;
    } else {
      // The client gets only the generic refusal whatever the reason; the reason is only in the
      // log.
      EXPECT_EQ(replies, std::vector<std::string>{Error("Acesso não autorizado.")}) << c.name;
      EXPECT_TRUE(log_.Contains(c.log)) << c.name;
      EXPECT_EQ(dm_->SessionList().Count(), sessions) << c.name;
    }
  }
}

TEST_F(SessionStartTest, ASaleIdOfZeroIsRefusedAfterCliSiTefWasConfigured) {
  // The sale_id range check runs after CliSiTef was configured, so both progress messages precede
  // the error.
  EXPECT_EQ(Start(With(GoodClaims(), "sale_id", 0)),
            (std::vector<std::string>{Progress("Inicializando TEF..."), Progress(""),
                                      Error("ID de venda não informado.")}));
  EXPECT_FALSE(Journal("ConfiguraIntSiTefInterativoEx").empty());
  EXPECT_EQ(dm_->SessionList().Count(), 0u);
  // Nothing changed since: the next start only opens the session.
  const std::vector<std::string> replies = Start(GoodClaims());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Member(replies[0], "status"), "created");
}

TEST_F(SessionStartTest, AFailingConfigurationClearsTheProgressTextAndTheNextStartTriesAgain) {
  OpenSession();
  // configure_result 2 makes the library's configuration fail, which the controller reports as a
  // connection error.
  Scenario(R"({"configure_result": 2})");
  EXPECT_EQ(Start(With(GoodClaims(), "store_code", "11111111")),
            (std::vector<std::string>{Progress("Inicializando TEF..."), Progress(""),
                                      Error("Erro ao conectar com servidor TEF")}));
  EXPECT_TRUE(log_.Contains("Erro ao iniciar sessão: Erro ao conectar com servidor TEF"));
  const std::vector<std::string> lines = log_.Lines();
  // Only the first OpenSession logs "CliSiTef inicializado.", and the failing configuration adds
  // no second line.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CliSiTef inicializado."), 1);

  Scenario("{}");
  ClearJournal();
  // The same new store is configured again, because a failed configuration is not recorded as the
  // one in force.
  const std::vector<std::string> replies = Start(With(GoodClaims(), "store_code", "11111111"));
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(Member(replies.back(), "status"), "created");
  EXPECT_FALSE(Journal("ConfiguraIntSiTefInterativoEx").empty());
}

}  // namespace
}  // namespace kestrom::test
