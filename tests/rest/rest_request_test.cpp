/*
 * Tests ExecuteRequest against a local HTTPS test server that uses throw-away certificates. Each
 * test first tells the server how to answer, with a fixed answer or a handler, then sends one or
 * more requests. It checks the returned TRESTResponse together with the requests the server
 * recorded. The fixture makes one certificate folder per suite and a fresh server per test, and
 * Execute trusts that folder's CA. Failures are read through FailureText, which expects an
 * Exception whose message starts with "Request Error " followed by curl's error text.
 */
#include "net/rest_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "platform/types.h"
#include "support/https_test_server.h"
#include "support/test_certificates.h"
#include "support/test_env.h"

namespace kestrom {
namespace {

using test::HttpsTestServer;
using test::HttpTestAnswer;
using test::HttpTestRequest;
using M = TRESTRequestMethod;
using P = TRequestParamType;

// Writes test certificates valid for `days` into a new temporary folder; a negative value such as
// -1 gives certificates whose validity has already ended. Callers append file names such as
// "ca_cert.pem" directly to the result, so the returned path must end in a separator.
std::string CertificateDir(int days = 30) {
  const std::string dir = test::MakeTempDir("rest-certs");
  test::MakeTestCertificates(dir, days);
  return dir;
}

class RestRequestTest : public ::testing::Test {
 protected:
  // Runs once before any fixture is built, which matters because each fixture's server_ is
  // initialised from certificates_ in its constructor; if this ran later, the servers would get an
  // empty folder.
  static void SetUpTestSuite() { certificates_ = CertificateDir(); }

  // ExecuteRequest trusting the test CA.
  static TRESTResponse Execute(M method, const std::string& url, const TArrayParamRequest& params,
                               const std::string& body,
                               std::chrono::milliseconds timeout = kRestRequestTimeout) {
    return ExecuteRequest(method, url, params, body, timeout, Trusted());
  }
  // Trusts only the suite's CA file; insecure keeps its default, so certificate and host-name
  // checks stay on.
  static HttpsTrust Trusted() { return {.ca_file = certificates_ + "ca_cert.pem"}; }

  static inline std::string certificates_;
  // A new server for each test, so Requests() holds only that test's requests.
  HttpsTestServer server_{certificates_};
};

// The message of the failure of `call`, which must throw Exception.
template <typename Call>
std::string FailureText(Call call) {
  // Only Exception is caught, so any other exception escapes and fails the test. If call returns
  // normally, the test is marked failed and an empty string is returned, which also fails the
  // callers' starts_with checks.
  try {
    call();
  } catch (const Exception& failure) {
    return failure.what();
  }
  ADD_FAILURE() << "no failure";
  return "";
}

TEST_F(RestRequestTest, SendsFixedHeadersAndJsonBodyWithoutUserAgentOrExpect) {
  // Over 1 MiB, where curl would otherwise ask for "100 Continue" first.
  const std::string body = "{\"text\":\"" + std::string(1100000, 'x') + "\"}";
  // A non-200 status with its own reason phrase shows that code, phrase and body are copied into
  // the response as the server sent them.
  server_.Answer({.status = 201, .status_text = "Created", .body = "{\"data\":1}"});

  const TRESTResponse response = Execute(M::rmPOST, server_.Url("/v1/x"), {}, body);

  EXPECT_EQ(response.StatusCode, 201);
  EXPECT_EQ(response.StatusText, "Created");
  EXPECT_EQ(response.Content, "{\"data\":1}");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpTestRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/x");
  EXPECT_EQ(request.body, body);
  // These three headers are expected even though the call passes no header parameters.
  EXPECT_EQ(request.Header("Accept"), "*/*");
  EXPECT_EQ(request.Header("Accept-Charset"), "UTF-8, *;q=0.8");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("User-Agent"), std::nullopt);
  EXPECT_EQ(request.Header("Expect"), std::nullopt);
}

// Uses no fixture, because each case needs its own server with its own certificates and bind
// address.
TEST(RestRequestCertificateTest, TrustsTheSystemStoreAndTheCaFileUnlessInsecure) {
  const std::string trusted = CertificateDir();
  const std::string ca_file = trusted + "ca_cert.pem";
  const std::string expired = CertificateDir(-1);
  // A file that exists but holds no certificate, so a CA file that cannot be used is tested apart
  // from one that is missing; both cases expect bad_ca_file.
  const std::string not_a_certificate = test::MakeTempDir("rest-not-a-ca") + "ca.pem";
  std::ofstream(not_a_certificate) << "not a certificate\n";
  // Prefixes of curl's error texts, matched right after "Request Error ".
  const char* const untrusted = "SSL peer certificate or SSH remote key was not OK";
  const char* const bad_ca_file = "Problem with the SSL CA cert";
  struct Case {
    const char* name;
    std::string certificates;
    const char* address;
    HttpsTrust trust;
    const char* failure;  // the start of curl's text after "Request Error ", or null: reached
  };
  const Case cases[] = {
      {"CA file", trusted, "127.0.0.1", {.ca_file = ca_file}, nullptr},
      {"system store only", trusted, "127.0.0.1", {}, untrusted},
      {"another CA's file", CertificateDir(), "127.0.0.1", {.ca_file = ca_file}, untrusted},
      {"expired", expired, "127.0.0.1", {.ca_file = expired + "ca_cert.pem"}, untrusted},
      {"other host name", trusted, "127.0.0.2", {.ca_file = ca_file}, untrusted},
      {"missing CA file", trusted, "127.0.0.1", {.ca_file = trusted + "none.pem"}, bad_ca_file},
      {"CA file without a certificate",
       trusted,
       "127.0.0.1",
       {.ca_file = not_a_certificate},
       bad_ca_file},
      {"insecure, untrusted", trusted, "127.0.0.1", {.insecure = true}, nullptr},
      {"insecure, expired", expired, "127.0.0.1", {.insecure = true}, nullptr},
      {"insecure, other host name", trusted, "127.0.0.2", {.insecure = true}, nullptr},
      {"insecure, missing CA file not read",
       trusted,
       "127.0.0.1",
       {.ca_file = trusted + "none.pem", .insecure = true},
       nullptr},
  };
  for (const Case& c : cases) {
    // Each case gets its own server, which is destroyed at the end of the iteration and frees its
    // port.
    HttpsTestServer server(c.certificates, {.address = c.address});
    server.Answer({.body = "reached"});
    const auto call = [&] {
      return ExecuteRequest(M::rmGET, server.Url(), {}, "", kRestRequestTimeout, c.trust);
    };
    // A null failure means the request must succeed and return the server's body.
    if (c.failure == nullptr) {
      EXPECT_EQ(call().Content, "reached") << c.name;
    } else {
      const std::string text = FailureText(call);
      EXPECT_TRUE(text.starts_with(std::string("Request Error ") + c.failure))
          << c.name << ": " << text;
    }
  }
}

// Statuses of 4xx and 5xx must come back as ordinary responses rather than as exceptions.
TEST_F(RestRequestTest, ReturnsErrorStatusesAsResponses) {
  // Includes a non-English reason phrase, an empty reason phrase and an empty body; each must
  // reach the response unchanged, and an empty phrase must stay empty.
  const HttpTestAnswer cases[] = {
      {.status = 500, .status_text = "Internal Server Error", .body = "boom"},
      {.status = 422, .status_text = "Unprocessable Entity", .body = "{\"message\":\"no\"}"},
      {.status = 404, .status_text = "Nao Encontrado Aqui", .body = ""},
      {.status = 503, .status_text = "", .body = "no reason phrase"},
  };
  for (const HttpTestAnswer& answer : cases) {
    // The one fixture server is reused, and each Answer replaces the previous one.
    server_.Answer(answer);
    const TRESTResponse response = Execute(M::rmPOST, server_.Url(), {}, "{}");
    EXPECT_EQ(response.StatusCode, answer.status) << answer.status_text;
    EXPECT_EQ(response.StatusText, answer.status_text) << answer.status;
    EXPECT_EQ(response.Content, answer.body) << answer.status;
  }
}

TEST_F(RestRequestTest, TransportFailuresRaiseRequestError) {
  struct Case {
    const char* name;
    std::string url;
    HttpTestAnswer answer;
    TArrayParamRequest params;
    // A piece of curl's error text that may appear anywhere in the message.
    const char* curl_text;
    // Room for a TLS handshake with certificate checks, however slow the build; only the
    // time-out case needs a short limit.
    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000);
  };
  // The server's delay in the time-out case. Every case must finish within half of it (15 s), so a
  // limit that is ignored shows up as a failure.
  const auto slow = std::chrono::milliseconds(30000);
  // "refused" targets a free port that has no listener. "no scheme" passes a relative URL, and
  // "other scheme" a file URL. The header case puts CR LF into a value so that a second header
  // would follow it.
  const Case cases[] = {
      {"refused",
       "https://127.0.0.1:" + std::to_string(test::PickFreePort()) + "/",
       {},
       {},
       "Couldn't connect to server"},
      {"closed without answer",
       server_.Url(),
       {.close_without_answer = true},
       {},
       "Server returned nothing"},
      {"time-out",
       server_.Url(),
       {.delay = slow},
       {},
       "Timeout was reached",
       std::chrono::milliseconds(500)},
      {"no scheme", "v1/sales/tef/callback/x", {}, {}, "scheme"},
      {"other scheme", "file:///etc/hostname", {}, {}, "Unsupported protocol"},
      {"line break in header",
       server_.Url(),
       {},
       {{"X-Injected", "a\r\nX-Other: b", P::rpHTTPHEADER, false}},
       "Invalid header"},
  };
  for (const Case& c : cases) {
    server_.Answer(c.answer);
    const auto start = std::chrono::steady_clock::now();
    const std::string text =
        FailureText([&] { Execute(M::rmPOST, c.url, c.params, "{}", c.timeout); });
    EXPECT_TRUE(text.starts_with("Request Error ")) << c.name << ": " << text;
    EXPECT_NE(text.find(c.curl_text), std::string::npos) << c.name << ": " << text;
    // With a 500 ms limit, the time-out case must give up long before the server answers after 30
    // s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, slow / 2) << c.name;
  }
  // The header was refused before it was sent.
  for (const HttpTestRequest& request : server_.Requests()) {
    EXPECT_EQ(request.Header("X-Injected"), std::nullopt);
    EXPECT_EQ(request.Header("X-Other"), std::nullopt);
  }
}

TEST_F(RestRequestTest, PlacesParametersByKind) {
  struct Case {
    const char* name;
    M method;
    std::string path;
    TArrayParamRequest params;
    std::string body;
    const char* sent_method;
    const char* target;
    std::string sent_body;
    std::optional<std::string> content_type;
    std::pair<const char*, std::optional<std::string>> header = {"Accept", "*/*"};
  };
  const std::string json = "{\"k\":1}";
  // Parameters without a kind go into the query string on GET and DELETE, percent-encoded; for
  // example a space becomes %20, "ç" becomes its UTF-8 bytes %C3%A7 and "&" becomes %26. They are
  // appended with "&" when the path already has "?". On a POST without a body they form a
  // form-encoded body, and beside a JSON body they move to the query. Every "{name}" occurrence is
  // replaced, and "/" in a segment value becomes %2F. An encoded header is percent-encoded, while
  // a plain one is sent as it is. A request-body-kind parameter is not sent at all.
  const Case cases[] = {
      {"query",
       M::rmGET,
       "/items",
       {{"a", "1"}, {"b c", "ç&d"}},
       "",
       "GET",
       "/items?a=1&b%20c=%C3%A7%26d",
       "",
       std::nullopt},
      {"query after query",
       M::rmGET,
       "/items?x=0",
       {{"a", "1"}},
       "",
       "GET",
       "/items?x=0&a=1",
       "",
       std::nullopt},
      {"form",
       M::rmPOST,
       "/form",
       {{"a", "1"}, {"b", "x y"}},
       "",
       "POST",
       "/form",
       "a=1&b=x%20y",
       "application/x-www-form-urlencoded"},
      {"fields beside a json body",
       M::rmPOST,
       "/j",
       {{"a", "1"}},
       json,
       "POST",
       "/j?a=1",
       json,
       "application/json"},
      {"segments",
       M::rmGET,
       "/sales/{id}/items/{id}/{name}",
       {{"id", "7", P::rpURLSEGMENT}, {"name", "a/b c", P::rpURLSEGMENT}},
       "",
       "GET",
       "/sales/7/items/7/a%2Fb%20c",
       "",
       std::nullopt},
      {"encoded header",
       M::rmGET,
       "/h",
       {{"X-Token", "a b/c", P::rpHTTPHEADER, true}},
       "",
       "GET",
       "/h",
       "",
       std::nullopt,
       {"X-Token", "a%20b%2Fc"}},
      {"plain header",
       M::rmGET,
       "/h",
       {{"Authorization", "Bearer a.b c", P::rpHTTPHEADER, false}},
       "",
       "GET",
       "/h",
       "",
       std::nullopt,
       {"Authorization", "Bearer a.b c"}},
      {"empty header",
       M::rmGET,
       "/h",
       {{"X-Empty", "", P::rpHTTPHEADER, false}},
       "",
       "GET",
       "/h",
       "",
       std::nullopt,
       {"X-Empty", ""}},
      {"request body kind ignored",
       M::rmPOST,
       "/r",
       {{"body", json, P::rpREQUESTBODY}},
       "",
       "POST",
       "/r",
       "",
       std::nullopt,
       {"Content-Length", "0"}},
      {"put", M::rmPUT, "/p", {}, json, "PUT", "/p", json, "application/json"},
      {"patch", M::rmPATCH, "/p", {}, json, "PATCH", "/p", json, "application/json"},
      {"delete", M::rmDELETE, "/d", {{"a", "1"}}, "", "DELETE", "/d?a=1", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // The server is shared by all cases, so counting first lets only this case's request be
    // checked.
    const size_t before = server_.Requests().size();
    // No Answer is set, so the server's default answer must carry status 200.
    EXPECT_EQ(Execute(c.method, server_.Url(c.path), c.params, c.body).StatusCode, 200) << c.name;
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 1) << c.name;
    const HttpTestRequest& request = requests.back();
    EXPECT_EQ(request.method, c.sent_method) << c.name;
    EXPECT_EQ(request.target, c.target) << c.name;
    EXPECT_EQ(request.body, c.sent_body) << c.name;
    EXPECT_EQ(request.Header("Content-Type"), c.content_type) << c.name;
    EXPECT_EQ(request.Header(c.header.first), c.header.second) << c.name;
  }
}

TEST_F(RestRequestTest, FollowsRedirects) {
  server_.Handle([this](const HttpTestRequest& request) -> HttpTestAnswer {
    // A relative Location, which must be resolved against the current URL.
    if (request.target == "/start") {
      return {.status = 307,
              .status_text = "Temporary Redirect",
              .body = "first hop",
              .headers = {{"Location", "/next"}}};
    }
    if (request.target == "/next") {
      // The second hop gives an absolute Location built from the server's own URL.
      return {.status = 302,
              .status_text = "Found",
              .body = "second hop",
              .headers = {{"Location", server_.Url("/final")}}};
    }
    return {.status = 200, .status_text = "Done", .body = "final"};
  });

  const TRESTResponse response = Execute(M::rmPOST, server_.Url("/start"), {}, "{\"a\":1}");

  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(response.StatusText, "Done");
  EXPECT_EQ(response.Content, "final");
  const auto requests = server_.Requests();
  // Three requests: the original one plus one for each hop.
  ASSERT_EQ(requests.size(), 3u);
  // 307 repeats the POST with its body; 302 turns it into a GET, as browsers do.
  EXPECT_EQ(requests[1].method + " " + requests[1].target + " " + requests[1].body,
            "POST /next {\"a\":1}");
  // The trailing space comes from joining with an empty body, because the GET after a 302 carries
  // no body.
  EXPECT_EQ(requests[2].method + " " + requests[2].target + " " + requests[2].body, "GET /final ");
}

TEST_F(RestRequestTest, OffersTls12AndLater) {
  struct Case {
    const char* name;
    int version;
    bool reached;
  };
  const Case cases[] = {{"TLS 1.0", TLS1_VERSION, false},
                        {"TLS 1.1", TLS1_1_VERSION, false},
                        {"TLS 1.2", TLS1_2_VERSION, true},
                        {"TLS 1.3", TLS1_3_VERSION, true}};
  for (const Case& c : cases) {
    // Setting min and max to the same value pins the server to one TLS version.
    HttpsTestServer server(certificates_, {.min_version = c.version, .max_version = c.version});
    // Tried with the CA and with insecure, so the version floor must hold even when certificate
    // checks are off.
    for (const HttpsTrust& trust : {Trusted(), HttpsTrust{.insecure = true}}) {
      const auto call = [&] {
        return ExecuteRequest(M::rmGET, server.Url(), {}, "", kRestRequestTimeout, trust);
      };
      if (c.reached) {
        EXPECT_EQ(call().StatusCode, 200) << c.name;
      } else {
        const std::string text = FailureText(call);
        EXPECT_TRUE(text.starts_with("Request Error ")) << c.name << ": " << text;
      }
    }
  }
}

}  // namespace
}  // namespace kestrom
