/*
 * Connects to the service over TLS and WebSocket and exchanges text frames with it. Connect makes
 * the TCP connection, runs the TLS handshake against the given CA file and then the HTTP upgrade,
 * all under one deadline. After that, received bytes collect in input_, Decode turns them into
 * whole messages queued for TakeMessage, answering pings as they come, and closed_ records that
 * the stream has ended, after which sending throws. HasPendingInput also reports bytes TLS has
 * already decrypted, which the descriptor's readiness does not show. ParseServiceUrl accepts only
 * wss URLs.
 */
#include "websocket_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <system_error>

#include "net/base64.h"
#include "platform/text.h"
#include "service/handshake.h"
#include "service/websocket_wire.h"

namespace kestrom {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Each frame gets its own 10-second deadline from the moment it is sent.
constexpr milliseconds kSendLimit{10000};
// The server's answer to the opening handshake is a few hundred bytes; far more is not a
// WebSocket server.
constexpr size_t kMaxHandshakeAnswer = 16384;

std::string ErrnoText(int error) { return std::system_category().message(error); }

// Decides whether the certificate must match an IP address entry or a host name.
bool IsIpAddress(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

std::string HostForHeader(const ServiceUrl& url) {
  // An IPv6 literal gets its brackets back, so "::1" on port 8443 becomes "[::1]:8443".
  const std::string host =
      url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  return host + ":" + std::to_string(url.port);
}

// Starts a non-blocking connection to one of the host's addresses and waits for it; the first
// address that answers wins.
int ConnectTcp(const ServiceUrl& url, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(url.port);
  // A resolver failure throws at once with the resolver's own text, before any socket is made.
  if (const int error = getaddrinfo(url.host.c_str(), port.c_str(), &hints, &found); error != 0) {
    throw ConnectionError("cannot resolve " + url.host + ": " + gai_strerror(error));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  std::string reason = "no address";
  // Addresses are tried in the resolver's order under the one shared deadline, so once it has
  // passed, each later address gets a zero wait and counts as timed out; the reason thrown at the
  // end is that of the last failure.
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      reason = ErrnoText(errno);
      continue;
    }
    // A non-blocking connect normally returns EINPROGRESS; an immediate success or a hard error
    // skips the wait.
    int error = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      pollfd entry{fd, POLLOUT, 0};
      int ready;
      do {
        // Rounding up keeps a remaining 0.4 ms from becoming a zero poll timeout, and the time
        // left is worked out again after each EINTR.
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
        ready = ::poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX)));
      } while (ready < 0 && errno == EINTR);
      socklen_t size = sizeof error;
      if (ready <= 0) {
        error = ETIMEDOUT;
      } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
      }
    }
    if (error == 0) return fd;
    reason = ErrnoText(error);
    ::close(fd);
  }
  throw ConnectionError(reason);
}

// The value of header `name` (compared without case) in an HTTP answer, trimmed; empty when
// absent.
std::string HeaderValue(std::string_view answer, std::string_view name) {
  // The search starts after the first CRLF, so the status line is never taken for a header. The
  // name must end exactly at the line's first colon, so "Sec-WebSocket-Accept-X" does not match
  // "Sec-WebSocket-Accept".
  size_t start = answer.find("\r\n");
  while (start != std::string_view::npos && start + 2 < answer.size()) {
    start += 2;
    const size_t end = answer.find("\r\n", start);
    const std::string_view line = answer.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon == name.size() &&
        std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return Trim(line.substr(colon + 1), " \t");
    }
    // When this was the last line, end is npos and the loop stops.
    start = end;
  }
  return {};
}

}  // namespace

std::optional<ServiceUrl> ParseServiceUrl(std::string_view text) {
  constexpr std::string_view kScheme = "wss://";
  if (text.size() < kScheme.size() ||
      !std::equal(kScheme.begin(), kScheme.end(), text.begin(), [](char a, char b) {
        // Only the text side is lowered, because the constant scheme is already lower case.
        return a == std::tolower(static_cast<unsigned char>(b));
      })) {
    return std::nullopt;
  }
  text.remove_prefix(kScheme.size());
  ServiceUrl url;
  const size_t slash = text.find('/');
  if (slash != std::string_view::npos) url.path = std::string(text.substr(slash));
  std::string_view authority = text.substr(0, slash);
  std::string_view port;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    url.host = std::string(authority.substr(1, close - 1));
    const std::string_view rest = authority.substr(close + 1);
    // After the closing bracket only ":port" or nothing may follow; "[::1]x" is refused.
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    const size_t colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (url.host.empty()) return std::nullopt;
  if (!port.empty() || authority.ends_with(':')) {
    // The whole port text must be digits in the range 1 to 65535, so "80a" and "0" are both
    // refused.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), url.port);
    if (error != std::errc() || end != port.data() + port.size() || url.port < 1 ||
        url.port > 65535) {
      return std::nullopt;
    }
  }
  return url;
}

WebSocketClient::WebSocketClient(int fd) : fd_(fd) {}

// The TLS object is freed before its descriptor is closed.
WebSocketClient::~WebSocketClient() {
  ssl_.reset();
  ::close(fd_);
}

std::unique_ptr<WebSocketClient> WebSocketClient::Connect(const ServiceUrl& url,
                                                          const std::string& ca_file,
                                                          milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  int fd;
  try {
    fd = ConnectTcp(url, deadline);
  } catch (const ConnectionError& e) {
    throw ConnectionError("cannot connect to " + HostForHeader(url) + ": " + e.what());
  }
  // If TLS or the upgrade throws, the client's destructor closes the descriptor.
  std::unique_ptr<WebSocketClient> client(new WebSocketClient(fd));
  client->StartTls(url, ca_file, deadline);
  client->OpeningHandshake(url, deadline);
  return client;
}

void WebSocketClient::StartTls(const ServiceUrl& url, const std::string& ca_file,
                               Clock::time_point deadline) {
  ERR_clear_error();
  ctx_.reset(SSL_CTX_new(TLS_client_method()));
  if (!ctx_) throw ConnectionError(OpenSslErrorText("SSL_CTX_new failed"));
  // TLS 1.2 is the lowest version accepted.
  SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
  // A service that closes without a TLS close_notify has closed the connection all the same:
  // WebSocket frames carry their own lengths, so a cut stream cannot pass for a whole message.
  SSL_CTX_set_options(ctx_.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  if (SSL_CTX_load_verify_locations(ctx_.get(), ca_file.c_str(), nullptr) != 1) {
    throw ConnectionError("cannot use the CA certificate " + ca_file + ": " +
                          OpenSslErrorText("unreadable"));
  }
  // Only a server whose chain leads to the given CA file passes; the IP or host set below must
  // match too.
  SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
  try {
    ssl_ = NewSocketSsl(ctx_.get(), fd_);
  } catch (const Exception& e) {
    throw ConnectionError(e.what());
  }
  SSL* ssl = ssl_.get();
  // An IP address is checked against the certificate's IP entries and is not sent as SNI; a host
  // name is sent as SNI and checked against the certificate's names.
  if (IsIpAddress(url.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url.host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, url.host.c_str());
    SSL_set1_host(ssl, url.host.c_str());
  }
  while (true) {
    ERR_clear_error();
    const int result = SSL_connect(ssl);
    if (result == 1) return;
    const int error = SSL_get_error(ssl, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      // A failed certificate check is reported as such; any other failure reports OpenSSL's error
      // queue.
      const long verdict = SSL_get_verify_result(ssl);
      std::string reason = verdict != X509_V_OK
                               ? std::string("the server's certificate is not trusted: ") +
                                     X509_verify_cert_error_string(verdict)
                               : OpenSslErrorText("the server closed the connection");
      throw ConnectionError("TLS handshake with " + HostForHeader(url) + " failed: " + reason);
    }
    // The non-blocking handshake is retried each time the socket becomes ready, until the shared
    // deadline passes.
    if (!WaitSocket(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
      throw ConnectionError("TLS handshake with " + HostForHeader(url) + ": no answer in time");
    }
  }
}

void WebSocketClient::OpeningHandshake(const ServiceUrl& url, Clock::time_point deadline) {
  std::array<unsigned char, 16> nonce;
  // The 16 random bytes become the Base64 key whose derived value the server must return in
  // Sec-WebSocket-Accept.
  RAND_bytes(nonce.data(), nonce.size());
  const std::string key =
      Base64Encode(std::string_view(reinterpret_cast<const char*>(nonce.data()), nonce.size()));
  WriteAll("GET " + url.path + " HTTP/1.1\r\nHost: " + HostForHeader(url) +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
               "\r\nSec-WebSocket-Version: 13\r\n\r\n",
           deadline);
  size_t end;
  // Reads until the blank line that ends the HTTP headers; more than 16384 bytes without one means
  // the peer does not speak HTTP.
  while ((end = input_.find("\r\n\r\n")) == std::string::npos) {
    if (input_.size() > kMaxHandshakeAnswer) {
      throw ConnectionError("the server's answer to the WebSocket handshake is not HTTP");
    }
    if (ReadChunk()) continue;
    if (closed_) throw ConnectionError("the server closed the connection during the handshake");
    if (!WaitSocket(POLLIN, deadline)) {
      throw ConnectionError("no answer to the WebSocket handshake in time");
    }
  }
  // The last header's CRLF is kept so that HeaderValue finds every header line ended by CRLF; only
  // the blank line is dropped.
  const std::string answer = input_.substr(0, end + 2);
  input_.erase(0, end + 4);
  const std::string status_line = answer.substr(0, answer.find("\r\n"));
  // Any status line without " 101" is a refusal, and it is quoted in the error.
  if (status_line.find(" 101") == std::string::npos) {
    throw ConnectionError("the server refused the WebSocket: " + status_line);
  }
  if (HeaderValue(answer, "Sec-WebSocket-Accept") != GenerateSecWebSocketAccept(key)) {
    throw ConnectionError("the server's WebSocket accept value is wrong");
  }
  // Bytes read past the headers may already hold frames, so they are decoded now.
  Decode();
}

// True when the descriptor is ready for the events; false once the deadline passes.
bool WebSocketClient::WaitSocket(short events, Clock::time_point deadline) const {
  while (true) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    pollfd entry{fd_, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX)));
    if (ready != 0 || errno != EINTR) return ready > 0;
  }
}

void WebSocketClient::WriteAll(std::string_view bytes, Clock::time_point deadline) {
  if (closed_) throw ConnectionError("the service closed the connection");
  size_t sent = 0;
  while (sent < bytes.size()) {
    ERR_clear_error();
    // SSL_write takes an int length, so very large buffers go out in pieces.
    const int size = static_cast<int>(std::min<size_t>(bytes.size() - sent, INT_MAX));
    const int result = SSL_write(ssl_.get(), bytes.data() + sent, size);
    if (result > 0) {
      sent += static_cast<size_t>(result);
      continue;
    }
    // A non-blocking TLS write may need the socket readable as well as writable; either wait
    // counts against the same deadline.
    const int error = SSL_get_error(ssl_.get(), result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      // errno is taken before anything else can change it.
      const int saved = errno;
      throw ConnectionError("sending to the service failed: " + OpenSslErrorText(ErrnoText(saved)));
    }
    if (!WaitSocket(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
      throw ConnectionError("sending to the service: no progress in time");
    }
  }
}

void WebSocketClient::SendFrame(uint8_t opcode, std::string_view payload) {
  // A client masks every frame (RFC 6455 section 5.3) with a fresh random key.
  MaskKey mask;
  RAND_bytes(mask.data(), mask.size());
  WriteAll(EncodeFrame(opcode, payload, true, mask), Clock::now() + kSendLimit);
}

void WebSocketClient::SendText(std::string_view text) { SendFrame(websocket::kOpText, text); }

// Bytes held inside the TLS layer do not make the descriptor readable again, so a caller must
// check this before it waits on the descriptor.
bool WebSocketClient::HasPendingInput() const {
  return !messages_.empty() || SSL_pending(ssl_.get()) > 0;
}

// Returns true when bytes arrived, and false when nothing more is ready for now or the stream has
// ended (closed_ is then set); any other failure throws.
bool WebSocketClient::ReadChunk() {
  char chunk[16384];
  ERR_clear_error();
  const int result = SSL_read(ssl_.get(), chunk, sizeof chunk);
  if (result > 0) {
    input_.append(chunk, static_cast<size_t>(result));
    return true;
  }
  const int error = SSL_get_error(ssl_.get(), result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return false;
  if (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL) {
    // A peer that closes or resets without a TLS close_notify has still closed the connection.
    ERR_clear_error();
    closed_ = true;
    return false;
  }
  const int saved = errno;
  throw ConnectionError("reading from the service failed: " + OpenSslErrorText(ErrnoText(saved)));
}

// Reads everything ready now and then decodes it; false once the connection has ended, though
// messages already decoded can still be taken.
bool WebSocketClient::Receive() {
  while (!closed_ && ReadChunk()) {
  }
  Decode();
  return !closed_;
}

void WebSocketClient::Decode() {
  // Once a close frame has arrived, anything after it is left undecoded.
  while (!input_.empty() && !close_received_) {
    // The decoder reports how much input it used; only that much is dropped, so a partial frame
    // stays for the next read.
    const FrameDecoder::Step step = decoder_.Feed(input_);
    input_.erase(0, step.consumed);
    switch (step.status) {
      case FrameDecoder::Status::kNeedMore:
        return;
      case FrameDecoder::Status::kMessage:
        messages_.push_back(decoder_.TakeMessage().payload);
        break;
      case FrameDecoder::Status::kPing:
        // Answered at once with its payload, as the protocol requires; the decoder goes on
        // only once the ping is taken.
        SendFrame(websocket::kOpPong, decoder_.TakePing());
        break;
      case FrameDecoder::Status::kClose:
        close_received_ = true;
        closed_ = true;
        return;
      // An oversized frame or message ends the connection with an error that gives the frame's
      // length.
      case FrameDecoder::Status::kFrameTooLong:
      case FrameDecoder::Status::kMessageTooLarge:
      case FrameDecoder::Status::kRefused:  // not given by a decoder without an admission
        throw ConnectionError("the service sent a frame of " +
                              std::to_string(decoder_.FrameLength()) + " bytes");
    }
  }
}

std::optional<std::string> WebSocketClient::TakeMessage() {
  if (messages_.empty()) return std::nullopt;
  std::string message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

// Sending is attempted only while the connection is open; after that closed_ is set, so later
// sends throw and a second Close does nothing.
void WebSocketClient::Close() {
  if (closed_) return;
  try {
    SendFrame(websocket::kOpClose, std::string_view("\x03\xE8", 2));
  } catch (const ConnectionError&) {
    // The service is gone already; nothing is left to close politely.
  }
  closed_ = true;
  ERR_clear_error();
  // The TLS close is sent without waiting for the peer's reply, and errors are cleared so they do
  // not show up in later OpenSSL error texts.
  SSL_shutdown(ssl_.get());
  ERR_clear_error();
}

}  // namespace kestrom
