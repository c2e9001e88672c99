// A local HTTPS server for tests that make outgoing HTTP calls: it records every request and
// answers each with a scripted reply, or closes without one, or answers late.
//
// Threads: the test's thread configures and inspects it; one accept thread takes connections and
// starts one thread per connection. A connection carries one request: the server reads it,
// records it, then answers with "Connection: close" (or closes) and ends the connection.
// Destruction stops accepting, cuts every open connection and any pending delay short, and joins
// every thread.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/socket.h"
#include "service/tls_context.h"

namespace kestrom::test {

using HttpTestHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as received.
struct HttpTestRequest {
  std::string method;
  std::string target;       // path and query, as on the request line
  HttpTestHeaders headers;  // in the order received, names as sent
  std::string body;

  // The value of the first header named `name` (any case), or nothing.
  std::optional<std::string> Header(std::string_view name) const;
};

// How the server answers one request.
struct HttpTestAnswer {
  int status = 200;
  std::string status_text = "OK";
  std::string body{};
  HttpTestHeaders headers{};           // sent before Content-Length and Connection
  bool close_without_answer = false;   // read the request, then close the connection
  std::chrono::milliseconds delay{0};  // wait before answering; cut short when the server stops
};

struct HttpsTestServerOptions {
  // The loopback address to listen on; the test certificates name 127.0.0.1 but not 127.0.0.2.
  std::string address = "127.0.0.1";
  // Protocol versions the server accepts; below TLS 1.2 it runs at OpenSSL's security level 0
  // with OpenSSL's default ciphers.
  int min_version = TLS1_2_VERSION;
  int max_version = TLS1_2_VERSION;
};

class HttpsTestServer {
 public:
  using Handler = std::function<HttpTestAnswer(const HttpTestRequest&)>;

  // Listens on options.address at a port the system picks, with server_cert.pem and server_key.pem
  // of `certificate_dir` (made by MakeTestCertificates; trailing "/" needed). Answers 200 "OK" with
  // no body until told otherwise. Throws std::runtime_error with the cause when it cannot start.
  explicit HttpsTestServer(const std::string& certificate_dir,
                           const HttpsTestServerOptions& options = {});
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const { return port_; }
  // "https://<address>:<port>" followed by `path`.
  std::string Url(std::string_view path = "/") const;

  // Every later request gets `answer`.
  void Answer(HttpTestAnswer answer);
  // Every later request gets what `handler` gives; it runs on a connection thread.
  void Handle(Handler handler);

  // The requests received so far, in the order they were read whole.
  std::vector<HttpTestRequest> Requests() const;

 private:
  void AcceptLoop();
  void Serve(Socket socket);

  // Constant after construction.
  SslCtxPtr ctx_;
  Socket listener_;
  std::string address_;
  int port_ = 0;
  SocketWaker waker_;  // wakes the acceptor at destruction

  mutable std::mutex lock_;
  std::condition_variable stopped_;  // signalled with stopping_
  // Guarded by lock_.
  bool stopping_ = false;
  Handler handler_;
  std::vector<HttpTestRequest> requests_;
  std::vector<NativeSocket> open_sockets_;  // connections being served
  std::vector<std::thread> connections_;

  std::thread acceptor_;  // started last, joined first
};

}  // namespace kestrom::test
