// A TLS WebSocket client for tests: connects to a server on this machine, performs the opening
// handshake and sends and reads frames or raw bytes, every wait bounded by a time limit.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/socket.h"
#include "service/tls_context.h"
#include "support/client_end.h"
#include "support/websocket_frames.h"

namespace kestrom::test {

using std::chrono::milliseconds;

struct TlsClientOptions {
  // PEM file of the CA to trust; the server must then present a certificate for "localhost".
  // Empty: the server's certificate is not checked.
  std::string ca_file;
  // The protocol versions offered (TLS1_2_VERSION, TLS1_1_VERSION, TLS1_3_VERSION, ...). Versions
  // below TLS 1.2 are offered with OpenSSL's security level 0, so that the client really sends
  // them and any refusal comes from the server.
  int min_version = TLS1_2_VERSION;
  int max_version = TLS1_2_VERSION;
  // The TLS 1.2 cipher suites offered, in the client's order of preference, as an OpenSSL cipher
  // list (offered with security level 0); empty: OpenSSL's default.
  std::string ciphers = {};
};

// One frame as the server sent it.
struct ServerFrame {
  bool fin = false;
  uint8_t opcode = 0;
  std::string payload;
  size_t header_size = 0;  // bytes before the payload
};

// Used by one thread at a time. Failures throw std::runtime_error with the reason.
class TestWebSocketClient : public ClientEnd {
 public:
  // A TCP connection to 127.0.0.1:`port` with no TLS yet.
  static std::unique_ptr<TestWebSocketClient> ConnectTcp(int port);
  // A TCP connection and a finished TLS handshake. Throws with OpenSSL's reason when the
  // handshake fails or does not finish within `limit`.
  static std::unique_ptr<TestWebSocketClient> Connect(int port,
                                                      const TlsClientOptions& options = {},
                                                      milliseconds limit = kDefaultWait);
  ~TestWebSocketClient() override;
  TestWebSocketClient(const TestWebSocketClient&) = delete;
  TestWebSocketClient& operator=(const TestWebSocketClient&) = delete;

  // The TLS handshake on a connection made with ConnectTcp().
  void StartTls(const TlsClientOptions& options = {}, milliseconds limit = kDefaultWait);
  // The negotiated protocol version (TLS1_2_VERSION, ...).
  int TlsVersion() const;
  // The negotiated cipher suite's OpenSSL name.
  std::string CipherName() const;

  // Sends a browser's upgrade request carrying `key` and gives the server's answer up to and
  // including its empty line.
  std::string Handshake(std::string_view key = "dGhlIHNhbXBsZSBub25jZQ==");
  // Sends `request` as it is and gives the answer up to and including its empty line.
  std::string SendRequest(std::string_view request, milliseconds limit = kDefaultWait);

  void SendRaw(std::string_view bytes);
  void SendFrame(uint8_t opcode, std::string_view payload, bool fin = true, bool masked = true);
  // A masked text frame, as browsers send.
  void SendText(std::string_view text) override;
  // A masked binary frame holding `text` gzip-compressed.
  void SendGzip(std::string_view text);
  // A masked ping frame.
  void SendPing(std::string_view payload);
  // A masked close frame with status 1000.
  void SendClose();

  // The next frame, or nothing when none arrived whole within `limit` or the server closed.
  std::optional<ServerFrame> ReadFrame(milliseconds limit = kDefaultWait);
  // The payload of the next message (frames up to FIN), or nothing as for ReadFrame.
  std::optional<std::string> ReadMessage(milliseconds limit = kDefaultWait) override;
  // Up to `count` bytes: what arrived within `limit`, or fewer when the server closed.
  std::string ReadRaw(size_t count, milliseconds limit = kDefaultWait);
  // True when the server closes the connection within `limit`; what arrives first is dropped.
  bool WaitClosed(milliseconds limit = kDefaultWait);

 private:
  enum class Fill { kData, kTimeout, kClosed };
  explicit TestWebSocketClient(Socket socket);
  Fill FillBuffer(std::chrono::steady_clock::time_point deadline);
  // Waits until the socket takes bytes (`for_write`) or has bytes; false at `deadline`.
  bool WaitSocket(bool for_write, std::chrono::steady_clock::time_point deadline) const;
  // Waits until `buffer_` holds `count` bytes; false on time-out or close.
  bool Need(size_t count, std::chrono::steady_clock::time_point deadline);

  Socket socket_;
  SslCtxPtr ctx_;
  SslPtr ssl_;
  std::string buffer_;  // bytes received and not yet taken
};

}  // namespace kestrom::test
