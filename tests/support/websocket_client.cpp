/*
 * A WebSocket test client over plain TCP or TLS. SendRaw and FillBuffer do all the I/O: each uses
 * ssl_ once StartTls has set it and the raw socket otherwise, and both wait on the socket until a
 * deadline. They map socket results onto OpenSSL's error codes so that one loop handles both
 * cases. Received bytes collect in buffer_; SendRequest, ReadFrame and ReadRaw take what they need
 * from its front and leave the rest for the next read. The order of use is connect, then
 * optionally StartTls, then Handshake, then frames.
 */
#include "support/websocket_client.h"

#include <openssl/err.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "platform/socket.h"

namespace kestrom::test {

namespace {

using Clock = std::chrono::steady_clock;

std::string SocketErrorNow() { return SocketErrorText(LastSocketError()); }

}  // namespace

TestWebSocketClient::TestWebSocketClient(Socket socket) : socket_(std::move(socket)) {}

TestWebSocketClient::~TestWebSocketClient() = default;

std::unique_ptr<TestWebSocketClient> TestWebSocketClient::ConnectTcp(int port) {
  return std::unique_ptr<TestWebSocketClient>(new TestWebSocketClient(ConnectToLoopback(port)));
}

std::unique_ptr<TestWebSocketClient> TestWebSocketClient::Connect(int port,
                                                                  const TlsClientOptions& options,
                                                                  milliseconds limit) {
  auto client = ConnectTcp(port);
  client->StartTls(options, limit);
  return client;
}

void TestWebSocketClient::StartTls(const TlsClientOptions& options, milliseconds limit) {
  // Clearing OpenSSL's error queue before each call lets OpenSslErrorText report only this call's
  // errors.
  ERR_clear_error();
  ctx_.reset(SSL_CTX_new(TLS_client_method()));
  if (!ctx_) throw std::runtime_error(OpenSslErrorText("SSL_CTX_new"));
  SSL_CTX* ctx = ctx_.get();
  // Protocols below TLS 1.2 can be negotiated only at security level 0, with ciphers allowed at
  // that level.
  if (options.min_version < TLS1_2_VERSION) {
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
  }
  if (!options.ciphers.empty()) {
    SSL_CTX_set_security_level(ctx, 0);
    if (SSL_CTX_set_cipher_list(ctx, options.ciphers.c_str()) != 1) {
      throw std::runtime_error(options.ciphers + ": " + OpenSslErrorText("no such cipher"));
    }
  }
  SSL_CTX_set_min_proto_version(ctx, options.min_version);
  SSL_CTX_set_max_proto_version(ctx, options.max_version);
  if (!options.ca_file.empty()) {
    if (SSL_CTX_load_verify_locations(ctx, options.ca_file.c_str(), nullptr) != 1) {
      throw std::runtime_error(options.ca_file + ": " + OpenSslErrorText("unreadable"));
    }
    // Peer verification is switched on only when a CA file is given; without one, OpenSSL's
    // default of no verification stays in force.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  }
  ssl_ = NewSocketSsl(ctx, socket_.Handle());
  // The server name is always sent, but it is checked against the certificate only when verifying.
  SSL_set_tlsext_host_name(ssl_.get(), "localhost");
  if (!options.ca_file.empty()) SSL_set1_host(ssl_.get(), "localhost");
  const auto deadline = Clock::now() + limit;
  while (true) {
    ERR_clear_error();
    const int result = SSL_connect(ssl_.get());
    if (result == 1) return;
    const int error = SSL_get_error(ssl_.get(), result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      throw std::runtime_error("TLS handshake: " + OpenSslErrorText("connection closed"));
    }
    // When SSL_connect needs more I/O, this waits on the socket in the direction it asked for,
    // with one deadline covering the whole handshake.
    if (!WaitSocket(error == SSL_ERROR_WANT_WRITE, deadline)) {
      throw std::runtime_error("TLS handshake: time-out");
    }
  }
}

int TestWebSocketClient::TlsVersion() const { return SSL_version(ssl_.get()); }

std::string TestWebSocketClient::CipherName() const {
  return SSL_CIPHER_get_name(SSL_get_current_cipher(ssl_.get()));
}

bool TestWebSocketClient::WaitSocket(bool for_write, Clock::time_point deadline) const {
  SocketWait wait{socket_.Handle(), for_write};
  return WaitSockets({&wait, 1}, deadline) != 0;
}

void TestWebSocketClient::SendRaw(std::string_view bytes) {
  // One kDefaultWait deadline covers the whole send, however many pieces it takes.
  const auto deadline = Clock::now() + kDefaultWait;
  size_t sent = 0;
  while (sent < bytes.size()) {
    // SSL_write takes an int length, so larger sends go out in pieces of at most INT_MAX bytes.
    const size_t size = std::min<size_t>(bytes.size() - sent, INT_MAX);
    int result;
    int error;
    if (ssl_) {
      ERR_clear_error();
      result = SSL_write(ssl_.get(), bytes.data() + sent, static_cast<int>(size));
      error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), result);
    } else {
      const SocketIoResult io = SendSome(socket_.Handle(), bytes.data() + sent, size);
      result = static_cast<int>(io.bytes);
      // A plain send that would block is treated like SSL_ERROR_WANT_WRITE, and any other failure
      // like a system error.
      error = io.status == SocketIo::kDone         ? SSL_ERROR_NONE
              : io.status == SocketIo::kWouldBlock ? SSL_ERROR_WANT_WRITE
                                                   : SSL_ERROR_SYSCALL;
    }
    if (result > 0) {
      sent += static_cast<size_t>(result);
      continue;
    }
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      throw std::runtime_error("send: " + OpenSslErrorText(SocketErrorNow()));
    }
    if (!WaitSocket(error == SSL_ERROR_WANT_WRITE, deadline)) {
      throw std::runtime_error("send: time-out");
    }
  }
}

void TestWebSocketClient::SendFrame(uint8_t opcode, std::string_view payload, bool fin,
                                    bool masked) {
  // Masked frames always use the fixed kTestMaskKey, so their bytes are the same on every run.
  SendRaw(ClientFrame(opcode, payload, fin, masked ? std::optional(kTestMaskKey) : std::nullopt));
}

// WebSocket opcodes used here: 0x1 text, 0x2 binary (carrying the gzip payload), 0x9 ping and 0x8
// close.
void TestWebSocketClient::SendText(std::string_view text) { SendFrame(0x1, text); }

void TestWebSocketClient::SendGzip(std::string_view text) { SendFrame(0x2, GzipCompress(text)); }

void TestWebSocketClient::SendPing(std::string_view payload) { SendFrame(0x9, payload); }

// The close payload is a two-byte status code, high byte first.
void TestWebSocketClient::SendClose() { SendFrame(0x8, std::string("\x03\xE8", 2)); }

TestWebSocketClient::Fill TestWebSocketClient::FillBuffer(Clock::time_point deadline) {
  char chunk[16384];
  while (true) {
    int result;
    int error;
    if (ssl_) {
      ERR_clear_error();
      result = SSL_read(ssl_.get(), chunk, sizeof chunk);
      error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), result);
    } else {
      const SocketIoResult io = ReceiveSome(socket_.Handle(), chunk, sizeof chunk);
      result = static_cast<int>(io.bytes);
      error = io.status == SocketIo::kDone         ? SSL_ERROR_NONE
              : io.status == SocketIo::kWouldBlock ? SSL_ERROR_WANT_READ
                                                   : SSL_ERROR_ZERO_RETURN;
    }
    if (result > 0) {
      buffer_.append(chunk, static_cast<size_t>(result));
      return Fill::kData;
    }
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      ERR_clear_error();
      return Fill::kClosed;
    }
    if (!WaitSocket(error == SSL_ERROR_WANT_WRITE, deadline)) {
      return Fill::kTimeout;
    }
  }
}

bool TestWebSocketClient::Need(size_t count, Clock::time_point deadline) {
  while (buffer_.size() < count) {
    if (FillBuffer(deadline) != Fill::kData) return false;
  }
  return true;
}

std::string TestWebSocketClient::SendRequest(std::string_view request, milliseconds limit) {
  SendRaw(request);
  const auto deadline = Clock::now() + limit;
  size_t end;
  // The blank line ends the HTTP answer; any bytes after it, such as a first frame, stay in
  // buffer_.
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (FillBuffer(deadline) != Fill::kData) {
      throw std::runtime_error("no handshake answer; received: " + buffer_);
    }
  }
  std::string answer = buffer_.substr(0, end + 4);
  buffer_.erase(0, end + 4);
  return answer;
}

std::string TestWebSocketClient::Handshake(std::string_view key) {
  return SendRequest(
      "GET /ws HTTP/1.1\r\n"
      "Host: localhost\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Origin: https://localhost\r\n"
      "Sec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: " +
      std::string(key) + "\r\n\r\n");
}

std::optional<ServerFrame> TestWebSocketClient::ReadFrame(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Nothing is taken from buffer_ until the whole frame has arrived, so a time-out leaves the
  // partial frame for the next call to finish.
  if (!Need(2, deadline)) return std::nullopt;
  ServerFrame frame;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(buffer_[i]); };
  frame.fin = (byte(0) & 0x80) != 0;
  frame.opcode = byte(0) & 0x0F;
  const bool masked = (byte(1) & 0x80) != 0;
  uint64_t length = byte(1) & 0x7F;
  size_t header = 2;
  // A 7-bit length of 126 means a 16-bit length follows and 127 means a 64-bit one, both
  // big-endian. E.g. a second byte of 0x7E followed by 0x01 0x00 gives length 256 and a 4-byte
  // header.
  const size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
  if (!Need(header + extended, deadline)) return std::nullopt;
  if (extended > 0) {
    length = 0;
    for (size_t i = 0; i < extended; ++i) length = (length << 8) | byte(header + i);
    header += extended;
  }
  const size_t key_at = header;
  if (masked) header += 4;
  if (!Need(header + length, deadline)) return std::nullopt;
  frame.payload = buffer_.substr(header, length);
  if (masked) {
    // Unmasking XORs each payload byte with key byte i mod 4.
    for (size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= buffer_[key_at + i % 4];
  }
  frame.header_size = header;
  buffer_.erase(0, header + length);
  return frame;
}

std::optional<std::string> TestWebSocketClient::ReadMessage(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string message;
  while (true) {
    // Each frame gets only what remains of the one deadline. It is rounded up so a sub-millisecond
    // remainder does not become zero, and it is never negative.
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    std::optional<ServerFrame> frame = ReadFrame(std::max(left, milliseconds(0)));
    if (!frame) return std::nullopt;
    // The payloads of continuation frames are joined until one arrives with FIN set.
    message += frame->payload;
    if (frame->fin) return message;
  }
}

std::string TestWebSocketClient::ReadRaw(size_t count, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // This stops early on close or time-out, so fewer than count bytes may come back.
  while (buffer_.size() < count && FillBuffer(deadline) == Fill::kData) {
  }
  std::string bytes = buffer_.substr(0, count);
  buffer_.erase(0, bytes.size());
  return bytes;
}

bool TestWebSocketClient::WaitClosed(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    // Any data that arrives is thrown away; only a close counts, and a time-out returns false.
    buffer_.clear();
    switch (FillBuffer(deadline)) {
      case Fill::kData:
        break;
      case Fill::kTimeout:
        return false;
      case Fill::kClosed:
        return true;
    }
  }
}

}  // namespace kestrom::test
