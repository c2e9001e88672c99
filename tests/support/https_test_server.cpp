/*
 * Implements a one-shot HTTPS test server. The constructor sets the TLS protocol range, listens on
 * loopback and starts an accept thread. Each accepted connection gets its own thread, which
 * completes the handshake, reads one request, records it, asks the current handler for an answer,
 * waits the answer's delay and writes it with "Connection: close". lock_ guards the handler, the
 * recorded requests, the open sockets and the stopping flag that these threads share. The
 * destructor sets stopping, shuts every open socket down, wakes the acceptor and any delayed
 * answer, then joins all threads.
 */
#include "support/https_test_server.h"

#include <openssl/err.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/socket.h"
#include "platform/text.h"
#include "platform/types.h"

namespace kestrom::test {

namespace {

// The request is dropped once more than 1 MiB is buffered without the blank line that ends the
// head.
constexpr size_t kMaxHeadBytes = 1 << 20;

// One TLS connection of the server over its non-blocking socket.
struct TlsPeer {
  // Not owned; Serve owns it through an SslPtr.
  SSL* ssl;
  NativeSocket socket;

  // Runs `call` again each time it asks to wait for the socket, after the wait; its result. The
  // server's destructor shuts the socket down, which ends the wait.
  template <typename Call>
  int Retrying(Call call) const {
    // Returns on success (> 0), on any error other than want-read or want-write, or when the wait
    // fails. Want-write waits for writability and want-read for readability, with no time-out.
    while (true) {
      const int result = call();
      if (result > 0) return result;
      const int error = SSL_get_error(ssl, result);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return result;
      SocketWait wait{socket, error == SSL_ERROR_WANT_WRITE};
      if (WaitSockets({&wait, 1}, std::nullopt) < 0) return result;
    }
  }
};

// Reads more bytes into `buffer`; false when the connection ended or failed.
bool ReadMore(const TlsPeer& peer, std::string& buffer) {
  // 16 KiB is the largest plaintext one TLS record carries.
  char chunk[16384];
  const int read = peer.Retrying([&] { return SSL_read(peer.ssl, chunk, sizeof chunk); });
  if (read <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(read));
  return true;
}

// Reads one request, or nothing when the connection ends before it is whole or is malformed.
std::optional<HttpTestRequest> ReadRequest(const TlsPeer& peer) {
  std::string buffer;
  size_t head_end;
  // Once the head is found, the buffer may already hold body bytes past it.
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeadBytes || !ReadMore(peer, buffer)) return std::nullopt;
  }
  HttpTestRequest request;
  const std::string_view head(buffer.data(), head_end);
  // For "GET /path HTTP/1.1", method_end is 3 and target_end is 9, giving method "GET" and target
  // "/path". When the head is only the request line, line_end is npos and no headers are read.
  size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const size_t method_end = request_line.find(' ');
  const size_t target_end = request_line.find(' ', method_end + 1);
  if (method_end == request_line.npos || target_end == request_line.npos) return std::nullopt;
  request.method = request_line.substr(0, method_end);
  request.target = request_line.substr(method_end + 1, target_end - method_end - 1);
  while (line_end != head.npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, line_end - start);
    const size_t colon = line.find(':');
    // A header line without a colon rejects the whole request. Names are kept as sent; values are
    // trimmed of spaces and tabs.
    if (colon == line.npos) return std::nullopt;
    request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1), " \t"));
  }
  // No Content-Length means an empty body. Bytes read past the stated length stay in the body.
  const size_t length = std::stoul(request.Header("Content-Length").value_or("0"));
  request.body = buffer.substr(head_end + 4);
  while (request.body.size() < length) {
    if (!ReadMore(peer, request.body)) return std::nullopt;
  }
  return request;
}

void WriteAll(const TlsPeer& peer, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int written = peer.Retrying([&] {
      return SSL_write(peer.ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    });
    if (written <= 0) return;  // the client went away; nothing to tell it
    sent += static_cast<size_t>(written);
  }
}

// Content-Length is computed from the body and follows the handler's headers. For example, status
// 200 "OK" with body "hi" ends in "Content-Length: 2\r\nConnection: close\r\n\r\nhi".
std::string AnswerBytes(const HttpTestAnswer& answer) {
  std::string bytes =
      "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.status_text + "\r\n";
  for (const auto& [name, value] : answer.headers) bytes += name + ": " + value + "\r\n";
  bytes += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  bytes += "Connection: close\r\n\r\n";
  return bytes + answer.body;
}

}  // namespace

std::optional<std::string> HttpTestRequest::Header(std::string_view name) const {
  for (const auto& [header, value] : headers) {
    const auto same = [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    };
    // The names match case-insensitively and must have the same length; the first match wins.
    if (std::equal(header.begin(), header.end(), name.begin(), name.end(), same)) {
      return value;
    }
  }
  return std::nullopt;
}

HttpsTestServer::HttpsTestServer(const std::string& certificate_dir,
                                 const HttpsTestServerOptions& options)
    : ctx_(NewTlsServerContext(certificate_dir)),
      address_(options.address),
      handler_([](const HttpTestRequest&) { return HttpTestAnswer{}; }) {
  SSL_CTX* ctx = ctx_.get();
  // TLS 1.0 and 1.1 know none of the service's own AEAD suites.
  if (options.min_version < TLS1_2_VERSION) {
    // Security level 0 lets the old protocol versions and their suites be negotiated.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
  }
  if (SSL_CTX_set_min_proto_version(ctx, options.min_version) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, options.max_version) != 1) {
    throw std::runtime_error(OpenSslErrorText("protocol versions"));
  }
  try {
    // The platform Exception is rethrown as runtime_error, with "listen: " prefixed.
    listener_ = ListenOnLoopback(address_, 16);
    port_ = LocalPort(listener_);
  } catch (const Exception& e) {
    throw std::runtime_error(std::string("listen: ") + e.what());
  }
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpsTestServer::~HttpsTestServer() {
  {
    // Shutting down under the lock means no socket is added after this loop; the shutdown also
    // ends the waits in Retrying.
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
    for (const NativeSocket socket : open_sockets_) ShutdownSocket(socket);
  }
  stopped_.notify_all();
  // Wakes the acceptor's endless wait so it sees stopping_.
  waker_.Signal();
  acceptor_.join();
  // No thread is added any more: the acceptor has ended.
  for (std::thread& connection : connections_) connection.join();
}

std::string HttpsTestServer::Url(std::string_view path) const {
  return "https://" + address_ + ":" + std::to_string(port_) + std::string(path);
}

void HttpsTestServer::Answer(HttpTestAnswer answer) {
  Handle([answer = std::move(answer)](const HttpTestRequest&) { return answer; });
}

void HttpsTestServer::Handle(Handler handler) {
  std::lock_guard<std::mutex> lock(lock_);
  handler_ = std::move(handler);
}

std::vector<HttpTestRequest> HttpsTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(lock_);
  return requests_;
}

void HttpsTestServer::AcceptLoop() {
  while (true) {
    SocketWait waits[2] = {{listener_.Handle()}, {waker_.Handle()}};
    WaitSockets(waits, std::nullopt);
    // Checking stopping_ and recording the socket and its thread under lock_ keeps them in step
    // with the destructor's shutdown loop.
    std::lock_guard<std::mutex> lock(lock_);
    if (stopping_) return;
    if (!waits[0].ready) continue;
    // Nothing taken: a client that gave up before being accepted, or a wake-up without one.
    Accepted accepted = AcceptConnection(listener_);
    if (!accepted.socket.Valid()) continue;
    open_sockets_.push_back(accepted.socket.Handle());
    connections_.emplace_back(
        [this, socket = std::move(accepted.socket)]() mutable { Serve(std::move(socket)); });
  }
}

void HttpsTestServer::Serve(Socket socket) {
  SslPtr ssl = NewSocketSsl(ctx_.get(), socket.Handle());
  const TlsPeer peer{ssl.get(), socket.Handle()};
  std::optional<HttpTestRequest> request;
  // Only a completed handshake (SSL_accept returns 1) leads to reading a request.
  if (peer.Retrying([&] { return SSL_accept(ssl.get()); }) == 1) request = ReadRequest(peer);
  // Drops whatever errors the handshake or the read left in this thread's OpenSSL error queue.
  ERR_clear_error();
  if (request) {
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(lock_);
      requests_.push_back(*request);
      // The handler is copied under the lock and run outside it, so Handle may replace it
      // meanwhile without affecting this request.
      handler = handler_;
    }
    const HttpTestAnswer answer = handler(*request);
    std::unique_lock<std::mutex> lock(lock_);
    // With a zero delay the predicate is checked at once. The wait returns true early when the
    // destructor sets stopping_ and notifies, and then nothing is written.
    const bool stopping = stopped_.wait_for(lock, answer.delay, [this] { return stopping_; });
    lock.unlock();
    if (!stopping && !answer.close_without_answer) {
      WriteAll(peer, AnswerBytes(answer));
      SSL_shutdown(ssl.get());
    }
  }
  // The SSL object is freed before its socket is closed.
  ssl.reset();
  std::lock_guard<std::mutex> lock(lock_);
  // The handle leaves open_sockets_ under the lock before the socket closes, so the destructor
  // never shuts down a closed handle.
  open_sockets_.erase(std::find(open_sockets_.begin(), open_sockets_.end(), socket.Handle()));
  socket.Close();
}

}  // namespace kestrom::test
