// One accepted client connection: its TLS socket, its locks and its WebSocket state.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "platform/thread_annotations.h"
#include "service/frame_codec.h"
#include "service/tls_context.h"

namespace kestrom {

// State of the WebSocket opening handshake on a connection.
enum class TClientState {
  csHandshake = 0,  // the opening handshake has not been done
  csConnected = 1,  // frames are exchanged
};

// A bound on the bytes of messages being received at once by a group of connections (all of one
// listener). Any thread; lock-free.
class InflightBudget {
 public:
  explicit InflightBudget(uint64_t limit) : limit_(limit) {}
  uint64_t Limit() const { return limit_; }
  // Takes `bytes` from what is left; false, taking nothing, when fewer are left.
  bool TryTake(uint64_t bytes);
  // Gives back `bytes` taken before.
  void Give(uint64_t bytes) { taken_ -= bytes; }

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> taken_{0};
};

// Settings every connection of one listener shares.
struct ConnectionOptions {
  std::function<int(const std::string&)> log;  // the service log; may be empty
  uint64_t max_message_bytes = 64ull << 20;    // bound of one message (and of its gzip text)
  int handshake_timeout_seconds = 30;          // for the TLS and for the WebSocket handshake
  int send_timeout_seconds = 30;               // a client that takes no queued byte this long ends
  int idle_timeout_seconds = 600;              // a client that sends no byte this long ends
  uint64_t max_queued_bytes = 64ull << 20;     // bound of the bytes queued and not yet sent
  // Shared by the listener's connections: a data frame whose announced bytes it cannot take
  // ends its connection with a log line. Null: no such bound.
  std::shared_ptr<InflightBudget> inflight;
  // The normalised origins whose browsers may connect (see CheckOrigin); nothing: any origin.
  std::optional<std::vector<std::string>> allowed_origins;
};

// One client connection, created by the listener for an accepted socket.
//
// Threads: the connection's own thread runs the handshakes and the execute loop and is normally
// the only reader; any thread may send (a running request, a prompt) while a reader waits; the
// connection's writer thread, started by the constructor and joined by the destructor, writes
// what was queued; the listener calls Disconnect() from its thread at shutdown. Every public
// member function may be called from any thread.
// Sends never wait for the peer: when nothing is queued or being written, SendClientMessage()
// writes what the socket takes at once, without waiting, and queues the rest; else it appends
// the frame to the outgoing queue and returns. The writer writes the queue in order. A peer that
// takes no byte of it for send_timeout_seconds, or a queue that would grow past max_queued_bytes,
// ends the connection with the log line "Conexão encerrada (<peer>): <reason>". Close() writes what
// is queued before it closes (the reply to a client's close frame goes last); Disconnect() drops
// it. Locks: `read_lock_` makes readers take turns and guards the read buffers and the frame
// decoder (a reader holds it while it waits for data); `send_lock_` guards the outgoing queue and
// the writer's state (never held while writing); `io_lock_` (the I/O lock) guards the TLS object
// and is held only for one non-blocking OpenSSL call, never while waiting, so the writer writes
// while a reader waits. A reader waits for bytes in the receive call itself (WaitingReceiver),
// without the I/O lock, into a buffer of its own that TLS then reads before the socket.
class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes over `socket` (connected, non-blocking; closed by the destructor), makes the TLS object
  // of `ctx` for it and starts the writer thread. `peer` names the remote end in log lines.
  // Throws Exception when OpenSSL cannot allocate the TLS object, std::system_error when the
  // thread cannot start (the socket is closed then).
  ClientConnection(Socket socket, SSL_CTX* ctx, uint64_t id, std::string peer,
                   ConnectionOptions options);
  // Disconnects (dropping what is still queued) and joins the writer thread.
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // Unique among the connections of the process; never reused.
  uint64_t Id() const { return id_; }
  // The remote address and port, as "address:port".
  const std::string& Peer() const { return peer_; }
  TClientState State() const { return state_; }
  // False once the connection was closed by either side, failed or was ended by a bound.
  bool IsOpen() const { return open_; }

  // The connect handler: the TLS server handshake. Throws Exception with OpenSSL's reason when
  // it fails, or after a log line and closing the connection when it does not finish within the
  // handshake time-out.
  void AcceptTls();

  // The WebSocket opening handshake: reads the upgrade request up to its empty line and queues
  // "101 Switching Protocols" with the accept value of its Sec-WebSocket-Key and the
  // Access-Control lines CheckOrigin gives for its Origin; the state becomes csConnected. Bytes
  // after the empty line stay buffered for the frame reader. Throws Exception when the connection
  // fails or closes; closes the connection with a log line and throws when a request line is
  // longer than 16,384 characters or the request is not complete within the handshake time-out.
  // A request whose Origin is refused gets "403 Forbidden", the log line
  // "Conexão recusada (<peer>): origem não permitida: <origin>" and the connection closes after
  // the answer went out (or the send time-out passed); then it throws.
  void WebSocketHandshake();

  // Reads one whole message and gives its text in `out`. The text is empty for an empty message,
  // for a message that does not convert ("Erro na conversão: " and the reason go to the log), for
  // a close frame (answered with a close frame after what was queued before it; the connection
  // is then closed and "Disconectado" logged) and when the connection is already closed. A ping
  // on the way is answered with a pong carrying its payload; a pong is dropped. Every frame is
  // read to its announced end. Throws Exception when the connection fails or the peer closes it
  // while reading, and, after closing the connection with a log line, when no byte arrives for
  // idle_timeout_seconds, for a frame longer than 2^31 - 1 bytes (a ping or pong longer than 125),
  // a message longer than max_message_bytes, or a frame whose bytes the inflight budget cannot
  // take (the message's bytes are given back once it is complete or the connection ends). The
  // message's bytes are copied once on their way from TLS to `out`: into the message, unmasked.
  void DecodeWebSocketFrame(std::string& out);

  // DecodeWebSocketFrame with a limit on the wait for the message's frame bytes: false, with
  // `out` empty, when no message ended within `limit` (and the idle time-out did not pass). What
  // arrived of a message so far stays with the connection and the next read goes on from there.
  bool ReadMessage(std::string& out, std::chrono::milliseconds limit);

  // Queues `utf8` as one text frame, after every frame queued before it, and returns without
  // waiting for the peer (what the socket takes at once may be written by this thread).
  // False when nothing was queued: the connection is closed or closing, or the frame would take
  // the queue past max_queued_bytes, which ends the connection with a log line. Never throws for
  // the peer's sake.
  bool SendClientMessage(const std::string& utf8);

  // Closes the connection after what is queued: nothing more is queued or read, the writer
  // writes the queue (each write within the send time-out) and then the connection closes.
  // Waits for that; Disconnect() from another thread ends the wait. Idempotent.
  void Close() { CloseAfter({}); }

  // Closes the connection at once: a reader waiting on it wakes up and fails, frames still queued
  // are dropped. Idempotent.
  void Disconnect();

 private:
  enum class Fill { kData, kTimeout, kClosed };

  // Reads what TLS has into `into`, up to its size, waiting until `deadline` (none: no limit)
  // only while nothing has arrived; `got` gets the count. kData when some bytes arrived; kClosed
  // marks the connection closed and sets `closed_reason_`.
  Fill Receive(std::span<char> into, size_t& got, std::optional<Clock::time_point> deadline)
      KESTROM_REQUIRES(read_lock_);
  // Whether TLS has bytes to read without the socket: decrypted, or received ahead.
  bool TlsHoldsBytes() KESTROM_EXCLUDES(io_lock_);
  // Waits until `deadline` for bytes from the socket and hands what came to TLS: kData when TLS
  // has bytes to read (or the peer's close to report), kTimeout, or kClosed as Receive().
  Fill ReceiveAhead(std::optional<Clock::time_point> deadline) KESTROM_REQUIRES(read_lock_);
  // The bytes read into `buffer_` and not yet decoded.
  std::string_view Buffered() const KESTROM_REQUIRES(read_lock_);
  // Drops the first `count` bytes of Buffered().
  void Consume(size_t count) KESTROM_REQUIRES(read_lock_);
  // Receive() into `buffer_` after the bytes it holds.
  Fill FillBuffer(std::optional<Clock::time_point> deadline) KESTROM_REQUIRES(read_lock_);
  // Waits until the socket takes bytes (`for_write`) or has bytes, until `deadline`; false on
  // time-out.
  bool WaitSocket(bool for_write, std::optional<Clock::time_point> deadline) const;
  // Shared body of the two readers; false on time-out.
  bool ReadUntil(std::string& out, std::optional<Clock::time_point> deadline)
      KESTROM_REQUIRES(read_lock_);
  // The text of a completed message, logging a conversion failure.
  std::string Convert(WebSocketMessage message);
  // The frame decoder's admission: takes `bytes` from the inflight budget for this connection.
  bool AdmitInflight(uint64_t bytes);
  // Gives back to the inflight budget what this connection took.
  void ReleaseInflight();
  // Appends `bytes` to the outgoing queue. False as SendClientMessage.
  bool Enqueue(std::string bytes) KESTROM_EXCLUDES(send_lock_);
  // Close(), with `last` (when not empty) queued after everything else.
  void CloseAfter(std::string last) KESTROM_EXCLUDES(send_lock_);
  // The writer thread's body: writes the queue in order until Disconnect().
  void RunWriter() KESTROM_EXCLUDES(send_lock_);
  // What WriteNow() wrote, and why it stopped short.
  struct WriteOutcome {
    size_t sent = 0;
    bool failed = false;         // TLS failed or the peer went away
    bool wait_for_write = true;  // else TLS waits for bytes to read before it writes on
  };
  // Writes what the socket takes of `bytes` without waiting.
  WriteOutcome WriteNow(std::string_view bytes);
  // Writes all of `bytes`, waiting at most send_timeout_seconds for each progress; when it
  // cannot, disconnects (with a log line when the peer stopped taking bytes).
  void WriteAll(std::string_view bytes);
  // One OpenSSL call's outcome, taken while the I/O lock is held.
  struct SslOutcome {
    int result;
    int error;  // SSL_get_error, SSL_ERROR_NONE when result > 0
    int socket_error;
    std::string openssl_text;
  };
  // One OpenSSL call on the TLS object under the I/O lock, with its outcome.
  template <typename Call>
  SslOutcome CallSsl(Call call) KESTROM_EXCLUDES(io_lock_);
  // The reason a failed call gives: the peer closing, OpenSSL's text or the system's.
  static std::string ReasonOf(const SslOutcome& outcome);
  // Logs "Conexão encerrada (peer): " + reason and closes the connection.
  void EndConnection(const std::string& reason);
  // EndConnection, then throws Exception(reason).
  [[noreturn]] void FailConnection(const std::string& reason);
  void Log(const std::string& text) const;

  // Constant after construction.
  const Socket socket_;
  const uint64_t id_;
  const std::string peer_;
  const ConnectionOptions options_;

  std::atomic<bool> open_{true};
  std::atomic<TClientState> state_{TClientState::csHandshake};
  // Bytes taken from options_.inflight for the message being received (atomic: the decoder's
  // admission adds under read_lock_, the destructor gives back without it).
  std::atomic<uint64_t> inflight_taken_{0};

  Mutex read_lock_;
  // Bytes read from TLS (kReadChunkBytes of room); those from buffer_begin_ to buffer_end_ are
  // not yet decoded.
  const std::unique_ptr<char[]> buffer_ KESTROM_GUARDED_BY(read_lock_);
  size_t buffer_begin_ KESTROM_GUARDED_BY(read_lock_) = 0;
  size_t buffer_end_ KESTROM_GUARDED_BY(read_lock_) = 0;
  FrameDecoder decoder_ KESTROM_GUARDED_BY(read_lock_);
  std::string closed_reason_ KESTROM_GUARDED_BY(read_lock_);
  // Waits for the socket's bytes, and the room they are received into; TLS takes them from there
  // (ahead_) before it reads the socket. Written only while ahead_ is empty.
  WaitingReceiver receiver_ KESTROM_GUARDED_BY(read_lock_);
  const std::unique_ptr<char[]> ahead_buffer_ KESTROM_GUARDED_BY(read_lock_);
  // When the last byte arrived (or the connection was made): the start of the idle time-out.
  Clock::time_point last_received_ KESTROM_GUARDED_BY(read_lock_) = Clock::now();

  Mutex send_lock_;
  std::condition_variable send_changed_;  // the queue or the writer's state changed
  std::deque<std::string> queue_ KESTROM_GUARDED_BY(send_lock_);  // frames not yet taken
  uint64_t unsent_bytes_ KESTROM_GUARDED_BY(send_lock_) = 0;      // queued or being written
  bool stopped_ KESTROM_GUARDED_BY(send_lock_) = false;           // Disconnect() was called
  // A thread writes: the writer, or a sender that found nothing queued (see Enqueue).
  bool writing_ KESTROM_GUARDED_BY(send_lock_) = false;

  Mutex io_lock_;
  // What of ahead_buffer_ TLS has not taken yet; the TLS object's reads take it.
  ReceivedAhead ahead_ KESTROM_GUARDED_BY(io_lock_);
  SslPtr ssl_ KESTROM_GUARDED_BY(io_lock_);

  // Started last by the constructor, joined by the destructor.
  std::thread writer_;
};

}  // namespace kestrom
