#include "support/https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/text.h"

namespace kestrom::test {

namespace {

constexpr size_t kMaxHeadBytes = 1 << 20;

std::string ErrnoText() { return std::system_category().message(errno); }

// Reads more bytes into `buffer`; false when the connection ended or failed.
bool ReadMore(SSL* ssl, std::string& buffer) {
  char chunk[16384];
  const int read = SSL_read(ssl, chunk, sizeof chunk);
  if (read <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(read));
  return true;
}

// Reads one request, or nothing when the connection ends before it is whole or is malformed.
std::optional<HttpTestRequest> ReadRequest(SSL* ssl) {
  std::string buffer;
  size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeadBytes || !ReadMore(ssl, buffer)) return std::nullopt;
  }
  HttpTestRequest request;
  const std::string_view head(buffer.data(), head_end);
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
    if (colon == line.npos) return std::nullopt;
    request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1), " \t"));
  }
  const size_t length = std::stoul(request.Header("Content-Length").value_or("0"));
  request.body = buffer.substr(head_end + 4);
  while (request.body.size() < length) {
    if (!ReadMore(ssl, request.body)) return std::nullopt;
  }
  return request;
}

void WriteAll(SSL* ssl, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int written = SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (written <= 0) return;  // the client went away; nothing to tell it
    sent += static_cast<size_t>(written);
  }
}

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
    if (header.size() == name.size() &&
        ::strncasecmp(header.data(), name.data(), name.size()) == 0) {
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
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
  }
  if (SSL_CTX_set_min_proto_version(ctx, options.min_version) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, options.max_version) != 1) {
    throw std::runtime_error(OpenSslErrorText("protocol versions"));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address_.c_str(), &address.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address_);
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket: " + ErrnoText());
  socklen_t length = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string reason = ErrnoText();
    ::close(listen_fd_);
    throw std::runtime_error("listen: " + reason);
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpsTestServer::~HttpsTestServer() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
    for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
  acceptor_.join();
  ::close(listen_fd_);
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
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard<std::mutex> lock(lock_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;  // a client that gave up before being accepted
    open_fds_.push_back(fd);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void HttpsTestServer::Serve(int fd) {
  SslPtr ssl = NewSocketSsl(ctx_.get(), fd);
  std::optional<HttpTestRequest> request;
  if (SSL_accept(ssl.get()) == 1) request = ReadRequest(ssl.get());
  ERR_clear_error();
  if (request) {
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(lock_);
      requests_.push_back(*request);
      handler = handler_;
    }
    const HttpTestAnswer answer = handler(*request);
    std::unique_lock<std::mutex> lock(lock_);
    const bool stopping = stopped_.wait_for(lock, answer.delay, [this] { return stopping_; });
    lock.unlock();
    if (!stopping && !answer.close_without_answer) {
      WriteAll(ssl.get(), AnswerBytes(answer));
      SSL_shutdown(ssl.get());
    }
  }
  ssl.reset();
  std::lock_guard<std::mutex> lock(lock_);
  open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
  ::close(fd);
}

}  // namespace kestrom::test
