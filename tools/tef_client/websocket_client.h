// The client end of one TLS WebSocket connection to the service, as a browser opens it: TCP, a
// TLS handshake that checks the server's certificate against the deployment's CA and the host
// name, the opening handshake, then masked text frames out and whole messages in.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "service/frame_codec.h"
#include "service/tls_context.h"

namespace kestrom {

// The connection could not be made, or failed; the message gives the cause.
class ConnectionError : public Exception {
 public:
  using Exception::Exception;
};

// The service's address: wss://HOST[:PORT][/PATH].
struct ServiceUrl {
  std::string host;  // a name, an IPv4 address or an IPv6 address without brackets
  int port = 443;
  std::string path = "/";
};

// `text` as a service address, or nothing when it is not a wss:// URL with a host and a valid
// port.
std::optional<ServiceUrl> ParseServiceUrl(std::string_view text);

// One connection, used by one thread. The socket is non-blocking: the owner polls Fd() (and
// HasPendingInput()) and calls Receive() when it is readable.
class WebSocketClient {
 public:
  // Connects to `url`, trusting only the CA certificates in the PEM file `ca_file`, and performs
  // the TLS and WebSocket handshakes, each step within `limit`. Throws ConnectionError naming the
  // step and its cause (the system's error text, OpenSSL's reason, the certificate check's
  // verdict, the server's answer).
  static std::unique_ptr<WebSocketClient> Connect(const ServiceUrl& url, const std::string& ca_file,
                                                  std::chrono::milliseconds limit);
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  int Fd() const { return fd_; }
  // True when TLS holds received bytes that a poll() on Fd() does not announce, or a whole message
  // waits in TakeMessage().
  bool HasPendingInput() const;

  // Sends `text` as one masked text frame, waiting at most 10 s for the socket. Throws
  // ConnectionError when the write fails or the connection is closed.
  void SendText(std::string_view text);

  // Takes what has arrived, without waiting, and decodes it into messages. Answers a ping with a
  // pong. False once the server has closed the connection (a close frame or the end of the
  // stream); the messages that came before stay available. Throws ConnectionError when the
  // connection fails or the server sends a frame this client does not take.
  bool Receive();

  // The next whole message received (text, UTF-8 as sent), oldest first.
  std::optional<std::string> TakeMessage();

  // Sends a close frame, best effort, and closes the connection.
  void Close();

 private:
  explicit WebSocketClient(int fd);
  void StartTls(const ServiceUrl& url, const std::string& ca_file,
                std::chrono::steady_clock::time_point deadline);
  void OpeningHandshake(const ServiceUrl& url, std::chrono::steady_clock::time_point deadline);
  void SendFrame(uint8_t opcode, std::string_view payload);
  void WriteAll(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
  // Reads one chunk into `input_`; false when nothing was there (would block) or the stream
  // ended (closed_ is then set).
  bool ReadChunk();
  void Decode();
  bool WaitSocket(short events, std::chrono::steady_clock::time_point deadline) const;

  const int fd_;
  SslCtxPtr ctx_;
  SslPtr ssl_;
  std::string input_;  // bytes received and not yet decoded
  FrameDecoder decoder_;
  std::deque<std::string> messages_;
  bool closed_ = false;          // nothing more can be read or sent
  bool close_received_ = false;  // the server sent a close frame; what follows it is ignored
};

}  // namespace kestrom
