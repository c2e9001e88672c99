// One accepted client connection: its TLS socket, its locks and its WebSocket state.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service/frame_codec.h"
#include "service/tls_context.h"

namespace kestrom {

// State of the WebSocket opening handshake on a connection.
enum class TClientState {
  csHandshake = 0,  // the opening handshake has not been done
  csConnected = 1,  // frames are exchanged
};

// Settings every connection of one listener shares.
struct ConnectionOptions {
  std::function<int(const std::string&)> log;  // the service log; may be empty
  uint64_t max_message_bytes = 64ull << 20;    // bound of one message (and of its gzip text)
  int handshake_timeout_seconds = 30;          // for the TLS and for the WebSocket handshake
};

// One client connection, created by the listener for an accepted socket.
//
// Threads: the connection's own thread runs the handshakes and the execute loop and is normally
// the only reader; a running request may send on it from the thread that runs the request, and
// the listener calls Disconnect() from its thread at shutdown. Every member function may be called
// from any thread.
// Locks: `read_lock_` makes readers take turns and guards the read buffer and the frame decoder
// (a reader holds it while it waits for data); `write_lock_` makes writers take turns, so frames
// never interleave; `io_lock_` (the I/O lock) guards the TLS object and is held only for one
// non-blocking OpenSSL call, never while waiting, so a prompt can be sent while a reader waits.
class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes over `fd` (a connected non-blocking socket; closed by the destructor) and makes the TLS
  // object of `ctx` for it. `peer` names the remote end in log lines. Throws Exception when
  // OpenSSL cannot allocate the TLS object (the socket is closed then).
  ClientConnection(int fd, SSL_CTX* ctx, uint64_t id, std::string peer, ConnectionOptions options);
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // Unique among the connections of the process; never reused.
  uint64_t Id() const { return id_; }
  // The remote address and port, as "address:port".
  const std::string& Peer() const { return peer_; }
  TClientState State() const { return state_; }
  // False once the connection was closed by either side or failed.
  bool IsOpen() const { return open_; }

  // The connect handler: the TLS server handshake. Throws Exception with OpenSSL's reason when
  // it fails, or after a log line and closing the connection when it does not finish within the
  // handshake time-out.
  void AcceptTls();

  // The WebSocket opening handshake: reads the upgrade request up to its empty line and answers
  // "101 Switching Protocols" with the accept value of its Sec-WebSocket-Key; the state becomes
  // csConnected. Bytes after the empty line stay buffered for the frame reader. Throws Exception
  // when the connection fails or closes; closes the connection with a log line and throws when a
  // request line is longer than 16,384 characters or the request is not complete within the
  // handshake time-out.
  void WebSocketHandshake();

  // Reads one whole message, waiting without a time limit, and gives its text in `out`. The text
  // is empty for an empty message, for a message that does not convert ("Erro na conversão: "
  // and the reason go to the log), for a close frame (answered with a close frame; the connection
  // is then closed and "Disconectado" logged) and when the connection is already closed. Payload
  // bytes that stop arriving for 100 ms end their frame with what did arrive. Throws Exception
  // when the connection fails or the peer closes it while reading, and, after closing the
  // connection with a log line, for a frame longer than 2^31 - 1 bytes or a message longer than
  // max_message_bytes.
  void DecodeWebSocketFrame(std::string& out);

  // DecodeWebSocketFrame with a limit on the wait for the message's frame bytes: false, with
  // `out` empty, when no message ended within `limit`. What arrived of a message so far stays
  // with the connection and the next read goes on from there.
  bool ReadMessage(std::string& out, std::chrono::milliseconds limit);

  // True when unread input is buffered, or arrives within `limit`. False when nothing came, and
  // when the peer closed or the connection failed meanwhile (IsOpen() is false then). Takes its
  // turn with readers, so it waits for a reader that is reading.
  bool WaitForInput(std::chrono::milliseconds limit);

  // Writes `utf8` as one text frame, in one piece, waiting for as long as the peer takes to
  // accept it (Disconnect() ends the wait). Nothing is written when the connection is already
  // closed. Throws Exception with the reason when the write fails (the connection is closed
  // then).
  void SendClientMessage(const std::string& utf8);

  // Closes the connection: a reader or writer waiting on it wakes up and fails. Idempotent.
  void Disconnect();

 private:
  enum class Fill { kData, kTimeout, kClosed };

  // Reads what TLS has into `buffer_` (at most one chunk), waiting until `deadline` (none: no
  // limit). kClosed marks the connection closed and sets `closed_reason_`. Caller holds
  // read_lock_.
  Fill FillBuffer(std::optional<Clock::time_point> deadline);
  // Waits for `events` on the socket until `deadline`; false on time-out.
  bool WaitSocket(short events, std::optional<Clock::time_point> deadline) const;
  // Shared body of the two readers; false on time-out. Caller holds read_lock_.
  bool ReadUntil(std::string& out, std::optional<Clock::time_point> deadline);
  // The text of a completed message, logging a conversion failure.
  std::string Convert(const WebSocketMessage& message);
  // Writes all of `bytes`; throws as SendClientMessage.
  void WriteAll(std::string_view bytes);
  // Logs "Conexão encerrada (peer): " + reason, closes the connection and throws Exception.
  [[noreturn]] void EndConnection(const std::string& reason);
  void Log(const std::string& text) const;

  // Constant after construction.
  const int fd_;
  const uint64_t id_;
  const std::string peer_;
  const ConnectionOptions options_;

  std::atomic<bool> open_{true};
  std::atomic<TClientState> state_{TClientState::csHandshake};

  std::mutex read_lock_;
  // Guarded by read_lock_.
  std::string buffer_;  // bytes read from TLS and not yet decoded
  FrameDecoder decoder_;
  std::string closed_reason_;

  std::mutex write_lock_;

  mutable std::mutex io_lock_;
  // Guarded by io_lock_.
  SslPtr ssl_;
};

}  // namespace kestrom
