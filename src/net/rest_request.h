// Outgoing HTTP calls: one synchronous request built from a method, a URL, typed parameters and an
// optional JSON body, sent through an HTTP client that sits behind a small interface.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrom {

// How a parameter of ExecuteRequest travels.
enum class TRequestParamType { rpGETorPOST, rpURLSEGMENT, rpREQUESTBODY, rpHTTPHEADER };

// "rpGETorPOST", "rpURLSEGMENT", "rpREQUESTBODY", "rpHTTPHEADER".
std::string_view TRequestParamTypeName(TRequestParamType value);

struct TParamRequest {
  std::string nome;   // parameter or header name
  std::string valor;  // value
  TRequestParamType tipo = TRequestParamType::rpGETorPOST;
  bool encode = true;  // for headers: false sends the value as it is
};

using TArrayParamRequest = std::vector<TParamRequest>;

// The request method.
enum class TRESTRequestMethod { rmPOST, rmPUT, rmGET, rmDELETE, rmPATCH };

// "rmPOST", "rmPUT", "rmGET", "rmDELETE", "rmPATCH".
std::string_view TRESTRequestMethodName(TRESTRequestMethod value);
// The method as it goes on the request line: "POST", "PUT", "GET", "DELETE", "PATCH".
std::string_view HttpMethodToken(TRESTRequestMethod value);

// The answer of one completed exchange, whatever its status (4xx and 5xx included).
struct TRESTResponse {
  int StatusCode = 0;
  std::string StatusText;  // the reason phrase of the final status line, may be empty
  std::string Content;     // the body as received
};

// The time an exchange may take before it fails.
inline constexpr std::chrono::milliseconds kRestRequestTimeout{60000};

// How an https server's certificate is checked.
struct HttpsTrust {
  // A PEM file of CA certificates trusted besides the system's store; empty: the system's only.
  std::string ca_file{};
  // Accepts any certificate unchecked (chain, dates, host name), for a server that cannot
  // present a trusted one; ca_file is then not read.
  bool insecure = false;
};

// One exchange as the HTTP client performs it, every parameter already placed.
struct HttpRequest {
  TRESTRequestMethod Method = TRESTRequestMethod::rmGET;
  std::string URL;                                           // complete, query string included
  std::vector<std::pair<std::string, std::string>> Headers;  // name and value, sent in order
  std::string Body;  // sent as the request body; POST, PUT and PATCH send it even when empty
  // Limit for the whole exchange, redirects included; below 1 ms counts as 1 ms.
  std::chrono::milliseconds Timeout = kRestRequestTimeout;
  HttpsTrust Trust;
};

// The HTTP client underneath ExecuteRequest.
class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  // Performs `request` synchronously on the calling thread and gives the final answer after
  // following redirects. Throws Exception with the client's own failure text when no answer
  // arrives (no connection, TLS failure, time-out, a URL it cannot use).
  virtual TRESTResponse Execute(const HttpRequest& request) = 0;
};

// The libcurl client; stateless, so one instance serves every thread at once. Each exchange uses
// its own connection and:
// - accepts http and https URLs only (a URL without a scheme fails), follows up to 10 redirects;
// - speaks TLS 1.2 or later at OpenSSL's default security level and, unless the request's Trust
//   is insecure, accepts only a certificate within its dates, whose chain leads to the system's
//   CA store or to a certificate of Trust.ca_file, and that names the URL's host;
// - speaks HTTP/1.1, so the status line keeps its reason phrase;
// - sends no User-Agent and no Expect header, only the request's headers and those HTTP needs
//   (Host, Content-Length), and a Content-Type only when the request's headers carry one;
// - bounds the whole exchange by the request's Timeout;
// - refuses, before connecting, a header whose name is empty or holds ":", ";", a blank or a
//   control character, or whose value holds a carriage return, a line feed or a NUL, so that no
//   value can add headers of its own.
// Failure texts are curl's code text followed by its detail in parentheses, for example
// "Couldn't connect to server (Failed to connect to 127.0.0.1 port 9 after 0 ms: ...)", or
// "SSL peer certificate or SSH remote key was not OK (SSL certificate problem: ...)" for a
// certificate that is not trusted. A Trust.ca_file that cannot be read or holds no certificate
// fails before connecting with curl's text for a bad CA file, the file's path and the cause.
IHttpClient& CurlHttpClient();

inline constexpr std::string_view kRestAccept = "*/*";
inline constexpr std::string_view kRestAcceptCharset = "UTF-8, *;q=0.8";
inline constexpr std::string_view kRestJsonContentType = "application/json";
inline constexpr std::string_view kRestFormContentType = "application/x-www-form-urlencoded";
// Prefix of every failure of ExecuteRequest.
inline constexpr std::string_view kRequestErrorPrefix = "Request Error ";

// Sends one request through `client` and gives its answer, whatever its status.
// - Every request carries Accept "*/*" and Accept-Charset "UTF-8, *;q=0.8".
// - Params, in order, by kind:
//   rpHTTPHEADER: the header nome: valor, the value percent-encoded (all but A-Z a-z 0-9 - . _ ~)
//     unless `encode` is false;
//   rpURLSEGMENT: every "{nome}" in `URL` becomes valor, percent-encoded;
//   rpGETorPOST: nome=valor, both percent-encoded, joined with "&"; form fields
//     (application/x-www-form-urlencoded) for POST, PUT and PATCH without `Body`, the query
//     string otherwise (GET, DELETE, or a request that has a JSON body);
//   rpREQUESTBODY: ignored.
// - A non-empty `Body` is sent with Content-Type application/json.
// - An https server's certificate is checked as `trust` says.
// Throws Exception("Request Error " + the client's failure text) when no answer arrives.
TRESTResponse ExecuteRequest(IHttpClient& client, TRESTRequestMethod Method, const std::string& URL,
                             const TArrayParamRequest& Params, const std::string& Body,
                             std::chrono::milliseconds timeout = kRestRequestTimeout,
                             const HttpsTrust& trust = {});

// ExecuteRequest through CurlHttpClient().
TRESTResponse ExecuteRequest(TRESTRequestMethod Method, const std::string& URL,
                             const TArrayParamRequest& Params, const std::string& Body,
                             std::chrono::milliseconds timeout = kRestRequestTimeout,
                             const HttpsTrust& trust = {});

}  // namespace kestrom
