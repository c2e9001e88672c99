/*
 * ExecuteRequest turns a method, a URL and typed parameters into one HttpRequest: it appends
 * headers, replaces "{name}" segments, and joins fields into either a form body or the query
 * string. It then hands the request to an IHttpClient and puts its prefix on any Exception that
 * comes back. The libcurl client behind CurlHttpClient first parses the URL, then builds and
 * checks the header list and reads any extra CA file. After that it sets up one easy handle
 * (protocols, redirects, trust, time-outs, callbacks, method) and performs it on the calling
 * thread. Reception collects the reason phrase and the body through curl's callbacks, and the
 * status code is read once perform returns. Each curl and OpenSSL object is held by a unique_ptr
 * with a matching deleter, so an early throw frees it.
 */
#include "net/rest_request.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/https_roots.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// Each table is indexed by the enumerator's underlying value, so its entries must keep the enum's
// declaration order, and the value passed in must be one of the enumerators.
constexpr std::string_view kParamTypeNames[] = {"rpGETorPOST", "rpURLSEGMENT", "rpREQUESTBODY",
                                                "rpHTTPHEADER"};
constexpr std::string_view kMethodNames[] = {"rmPOST", "rmPUT", "rmGET", "rmDELETE", "rmPATCH"};
// The same order as kMethodNames, for example rmDELETE, value 3, gives "DELETE".
constexpr std::string_view kMethodTokens[] = {"POST", "PUT", "GET", "DELETE", "PATCH"};

// Every character but the unreserved ones of RFC 3986 as %XX, upper-case hexadecimal.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    // The cast to unsigned keeps bytes above 0x7F positive, so byte >> 4 and byte & 0x0F stay
    // within kHex's 16 digits.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      encoded += c;
    } else {
      // Example: a space (0x20) becomes "%20", and "é" as UTF-8 bytes C3 A9 becomes "%C3%A9".
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not scanned again. Example: "a{x}b{x}" with "{x}" to "1" gives "a1b1".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// ---- libcurl client ----

void InitCurlOnce() {
  // A function-local static is initialized once, even across threads. A failed result is stored
  // too, so every later call throws again instead of retrying.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) {
    throw Exception(std::string("curl_global_init: ") + curl_easy_strerror(init));
  }
}

// One overload per handle kind lets a single deleter type serve all three unique_ptr uses.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool HasLineBreak(std::string_view text) {
  // The explicit length of 3 puts the NUL in the set; a plain literal would stop at the NUL and
  // check only "\r\n".
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsHeaderName(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // This refuses space, control bytes and DEL. It also refuses ':', which would end the name
    // early, and ';', which curl reads as the empty-value marker. Bytes from 0x80 up pass.
    return byte <= ' ' || byte == 0x7F || c == ':' || c == ';';
  });
}

// The header lines curl sends for `request`: its own headers, "Name;" for an empty value (curl
// drops "Name:"), and removals of the Content-Type and Expect headers curl would add.
curl_slist* HeaderList(const HttpRequest& request) {
  std::unique_ptr<curl_slist, CurlDeleter> list;
  // curl_slist_append returns the head of the grown list, or null with the old list left intact.
  // On null, `list` still owns that list and frees it as the throw unwinds.
  const auto append = [&list](const std::string& line) {
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (longer == nullptr) throw Exception("out of memory");
    // release comes before reset because the head usually stays the same pointer, and reset would
    // otherwise free the list it is about to hold.
    list.release();
    list.reset(longer);
  };
  bool has_content_type = false;
  for (const auto& [name, value] : request.Headers) {
    if (!IsHeaderName(name) || HasLineBreak(value)) {
      // The name is shown percent-encoded, so a control byte in it appears in the message as %XX.
      throw Exception("Invalid header \"" + PercentEncode(name) + "\"");
    }
    // curl_strequal ignores case, so a request header named "content-type" also counts.
    has_content_type = has_content_type || curl_strequal(name.c_str(), "Content-Type");
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // This is added only when no request header names Content-Type; otherwise the request's own line
  // already replaces curl's.
  if (!has_content_type) append("Content-Type:");
  append("Expect:");
  // Ownership passes to the caller, and Execute wraps the list in a unique_ptr right away.
  return list.release();
}

struct OpenSslDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter>;

// The failure of a CA file that cannot be used.
Exception CaFileFailure(const std::string& path, const std::string& cause) {
  // The message reads "<curl's bad-CA-file text> (<path>: <cause>)".
  return Exception(std::string(curl_easy_strerror(CURLE_SSL_CACERT_BADFILE)) + " (" + path + ": " +
                   cause + ")");
}

// The certificates of the PEM file `path`, at least one. Throws CaFileFailure with errno's or
// OpenSSL's text otherwise.
std::vector<X509Ptr> ReadCaFile(const std::string& path) {
  // errno is cleared so that a value left by earlier calls is not reported as the reason the open
  // failed.
  errno = 0;
  std::ifstream file(FilePath(path), std::ios::binary);
  if (!file.is_open()) throw CaFileFailure(path, std::generic_category().message(errno));
  // The whole file is read into memory. The extra parentheses keep the line a variable definition
  // rather than a function declaration.
  const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::unique_ptr<BIO, OpenSslDeleter> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) throw CaFileFailure(path, "out of memory");
  // Stale errors are cleared so that ERR_peek_last_error below sees only errors from this read.
  ERR_clear_error();
  std::vector<X509Ptr> certificates;
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    certificates.emplace_back(certificate);
  }
  // The reader ends at the end of the text with "no start line"; any other error is a fault.
  const unsigned long error = ERR_peek_last_error();
  const bool at_end =
      ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
  if (error != 0 && !at_end) {
    // ERR_error_string_n truncates to the 256-byte buffer and always terminates it.
    char reason[256];
    ERR_error_string_n(error, reason, sizeof reason);
    ERR_clear_error();
    throw CaFileFailure(path, reason);
  }
  // This also clears the expected "no start line" error, so it does not linger in the thread's
  // queue for later OpenSSL calls.
  ERR_clear_error();
  // An empty file, or one with only non-certificate text, ends as at_end with nothing read, so it
  // fails here.
  if (certificates.empty()) throw CaFileFailure(path, "no PEM certificate");
  return certificates;
}

// curl's TLS set-up hook: adds the certificates `user` points to (a vector of X509Ptr) to the
// CA store curl filled from the system's, so that both are trusted.
CURLcode AddCaCertificates(CURL* /*handle*/, void* ssl_ctx, void* user) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const X509Ptr& certificate : *static_cast<const std::vector<X509Ptr>*>(user)) {
    // Returning an error code makes curl abort the exchange before any request is sent.
    if (X509_STORE_add_cert(store, certificate.get()) != 1) return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// Sets how the server's certificate is checked. `ca_certificates` must outlive the exchange.
void SetTrust(CURL* h, const HttpsTrust& trust, const std::vector<X509Ptr>& ca_certificates) {
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, trust.insecure ? 0L : 1L);
  // A value of 2 requires the certificate to name the URL's host. With insecure set, both this and
  // peer verification are off.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, trust.insecure ? 0L : 2L);
  if (HttpClientUsesNativeRoots()) {
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  }
  if (!ca_certificates.empty()) {
    // The hook is installed only when extra certificates exist. curl keeps just the vector's
    // address, so Execute holds the vector until curl_easy_perform returns.
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &AddCaCertificates);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &ca_certificates);
  }
}

// Collects the answer. The reason phrase is taken again at every status line, so the one left at
// the end belongs to the final response, not to an interim 100 or a followed redirect (whose
// bodies curl does not deliver).
struct Reception {
  TRESTResponse response;

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& response = static_cast<Reception*>(user)->response;
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // "HTTP/1.1 500 Internal Server Error\r\n": the text after the code's space.
      const size_t code = line.find(' ');
      const size_t reason = code == line.npos ? line.npos : line.find(' ', code + 1);
      std::string_view text = reason == line.npos ? std::string_view() : line.substr(reason + 1);
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
      response.StatusText = text;
    }
    // Reporting every byte as taken keeps the transfer going; any other count makes curl abort it.
    return size * count;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    static_cast<Reception*>(user)->response.Content.append(data, size * count);
    return size * count;
  }
};

class CurlClient final : public IHttpClient {
 public:
  TRESTResponse Execute(const HttpRequest& request) override {
    InitCurlOnce();
    std::unique_ptr<CURLU, CurlDeleter> url(curl_url());
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    // Both handles are checked before use, because curl_url and curl_easy_init return null when
    // allocation fails.
    if (!url || !handle) throw Exception("out of memory");
    // Parsed here, without guessing a scheme, so that a URL lacking one fails at once instead
    // of going to a host named after its first path segment.
    if (const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, request.URL.c_str(), 0)) {
      throw Exception(std::string(curl_easy_strerror(CURLE_URL_MALFORMAT)) + " (" +
                      curl_url_strerror(parsed) + ")");
    }
    // Header validation throws here, before any connection is made.
    const std::unique_ptr<curl_slist, CurlDeleter> headers(HeaderList(request));
    // The CA file is read anew for each exchange, and only when trust is checked and a path is
    // given.
    const std::vector<X509Ptr> ca_certificates =
        request.Trust.insecure || request.Trust.ca_file.empty() ? std::vector<X509Ptr>()
                                                                : ReadCaFile(request.Trust.ca_file);
    // curl writes at most CURL_ERROR_SIZE bytes here. Starting it empty lets the failure path tell
    // whether curl added any detail.
    char detail[CURL_ERROR_SIZE] = "";
    Reception reception;
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    // NOSIGNAL keeps curl from using signals, for example for name-lookup time-outs, which matters
    // when several threads call Execute at once.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // curl uses the parsed URL handle, which stays alive until Execute returns.
    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
    // Restricting both initial and redirect protocols keeps a Location header from sending the
    // exchange to any scheme other than http or https.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // An eleventh redirect ends the exchange with curl's too-many-redirects failure.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    SetTrust(h, request.Trust, ca_certificates);
    // A value of 0 tells curl to wait forever, so 0 or a negative Timeout is raised to 1 ms. The
    // same bound applies to connecting.
    const long timeout = std::max<long>(1, static_cast<long>(request.Timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Reception::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &reception);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Reception::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reception);
    SetMethod(h, request);
    if (const CURLcode code = curl_easy_perform(h); code != CURLE_OK) {
      std::string text = curl_easy_strerror(code);
      if (detail[0] != '\0') text += std::string(" (") + detail + ")";
      throw Exception(text);
    }
    long status = 0;
    // This is the code of the last response, after any redirects curl followed.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    reception.response.StatusCode = static_cast<int>(status);
    return std::move(reception.response);
  }

 private:
  // POST goes as curl's own POST, so that a 301, 302 or 303 turns it into a GET as browsers do;
  // the other methods keep their name across redirects.
  static void SetMethod(CURL* h, const HttpRequest& request) {
    const TRESTRequestMethod method = request.Method;
    // Only GET and DELETE may go without a body. Example: PUT with an empty Body still sends
    // Content-Length: 0.
    const bool send_body = !request.Body.empty() || (method != TRESTRequestMethod::rmGET &&
                                                     method != TRESTRequestMethod::rmDELETE);
    // A plain GET uses HTTPGET, which also undoes any POST state on the handle.
    if (method == TRESTRequestMethod::rmGET && !send_body) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      return;
    }
    if (method != TRESTRequestMethod::rmPOST) {
      // libcurl copies string options, so the temporary's buffer need not outlive this call.
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(HttpMethodToken(method)).c_str());
    }
    if (send_body) {
      // curl does not copy POSTFIELDS, so Body must stay alive until perform returns. The explicit
      // size also lets bodies containing NUL bytes go out whole.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.Body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.Body.size()));
    }
  }
};

}  // namespace

std::string_view TRequestParamTypeName(TRequestParamType value) {
  return kParamTypeNames[static_cast<size_t>(value)];
}

std::string_view TRESTRequestMethodName(TRESTRequestMethod value) {
  return kMethodNames[static_cast<size_t>(value)];
}

std::string_view HttpMethodToken(TRESTRequestMethod value) {
  return kMethodTokens[static_cast<size_t>(value)];
}

IHttpClient& CurlHttpClient() {
  // Constructed once, on first use, and shared by every caller.
  static CurlClient client;
  return client;
}

TRESTResponse ExecuteRequest(IHttpClient& client, TRESTRequestMethod Method, const std::string& URL,
                             const TArrayParamRequest& Params, const std::string& Body,
                             std::chrono::milliseconds timeout, const HttpsTrust& trust) {
  HttpRequest request;
  request.Method = Method;
  request.URL = URL;
  request.Timeout = timeout;
  request.Trust = trust;
  // These come first, and header parameters are appended after them, so a parameter named Accept
  // adds a second Accept line rather than replacing this one.
  request.Headers = {{"Accept", std::string(kRestAccept)},
                     {"Accept-Charset", std::string(kRestAcceptCharset)}};
  std::string fields;
  for (const TParamRequest& param : Params) {
    switch (param.tipo) {
      case TRequestParamType::rpHTTPHEADER:
        request.Headers.emplace_back(param.nome,
                                     param.encode ? PercentEncode(param.valor) : param.valor);
        break;
      case TRequestParamType::rpURLSEGMENT:
        ReplaceAll(request.URL, "{" + param.nome + "}", PercentEncode(param.valor));
        break;
      case TRequestParamType::rpGETorPOST:
        if (!fields.empty()) fields += '&';
        // Example: q "x y" then n "1" gives "q=x%20y&n=1".
        fields += PercentEncode(param.nome) + "=" + PercentEncode(param.valor);
        break;
      case TRequestParamType::rpREQUESTBODY:
        break;
    }
  }
  const bool form = Body.empty() &&
                    (Method == TRESTRequestMethod::rmPOST || Method == TRESTRequestMethod::rmPUT ||
                     Method == TRESTRequestMethod::rmPATCH);
  if (!fields.empty() && form) {
    request.Body = fields;
    request.Headers.emplace_back("Content-Type", std::string(kRestFormContentType));
  } else if (!fields.empty()) {
    request.URL += (request.URL.find('?') == std::string::npos ? "?" : "&") + fields;
  }
  if (!Body.empty()) {
    request.Body = Body;
    request.Headers.emplace_back("Content-Type", std::string(kRestJsonContentType));
  }
  try {
    return client.Execute(request);
  } catch (const Exception& failure) {
    // Only Exception is wrapped; any other exception type passes through without the prefix.
    throw Exception(std::string(kRequestErrorPrefix) + failure.what());
  }
}

TRESTResponse ExecuteRequest(TRESTRequestMethod Method, const std::string& URL,
                             const TArrayParamRequest& Params, const std::string& Body,
                             std::chrono::milliseconds timeout, const HttpsTrust& trust) {
  return ExecuteRequest(CurlHttpClient(), Method, URL, Params, Body, timeout, trust);
}

}  // namespace kestrom
