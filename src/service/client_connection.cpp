#include "service/client_connection.h"

#include <openssl/err.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/types.h"
#include "service/handshake.h"
#include "service/message_text.h"
#include "service/origin_policy.h"
#include "service/websocket_wire.h"

namespace kestrom {

namespace {

using std::chrono::milliseconds;

// Most bytes of a frame's payload read straight into the message at once: the room is zeroed
// before it is read into, so it is kept to what a few reads fill.
constexpr size_t kDirectReadBytes = 256 * 1024;

// Room for what one wait for the socket receives: a whole TLS record of the largest size.
constexpr size_t kReceivedAheadBytes = 16 * 1024 + 512;

// Longest part of a client's header value that goes into a log line.
constexpr size_t kMaxLoggedValue = 200;

// A client's header value fit for one log line: control characters as "?", cut after
// kMaxLoggedValue characters.
std::string LoggableValue(std::string_view value) {
  std::string text(value.substr(0, kMaxLoggedValue));
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c < ' ' || c == '\x7F'; }, '?');
  if (value.size() > kMaxLoggedValue) text += "...";
  return text;
}

}  // namespace

ClientConnection::ClientConnection(Socket socket, SSL_CTX* ctx, uint64_t id, std::string peer,
                                   ConnectionOptions options)
    : socket_(std::move(socket)),
      id_(id),
      peer_(std::move(peer)),
      options_(std::move(options)),
      buffer_(std::make_unique_for_overwrite<char[]>(websocket::kReadChunkBytes)),
      decoder_(options_.max_message_bytes, [this](uint64_t bytes) { return AdmitInflight(bytes); }),
      receiver_(socket_.Handle()),
      ahead_buffer_(std::make_unique_for_overwrite<char[]>(kReceivedAheadBytes)) {
  ssl_ = NewSocketSsl(ctx, socket_.Handle(), &ahead_);
  writer_ = std::thread(&ClientConnection::RunWriter, this);
}

ClientConnection::~ClientConnection() {
  Disconnect();
  writer_.join();
  ReleaseInflight();
}

bool InflightBudget::TryTake(uint64_t bytes) {
  uint64_t taken = taken_.load();
  do {
    if (bytes > limit_ - taken) return false;
  } while (!taken_.compare_exchange_weak(taken, taken + bytes));
  return true;
}

bool ClientConnection::AdmitInflight(uint64_t bytes) {
  if (!options_.inflight) return true;
  if (!options_.inflight->TryTake(bytes)) return false;
  inflight_taken_ += bytes;
  return true;
}

void ClientConnection::ReleaseInflight() {
  if (options_.inflight) options_.inflight->Give(inflight_taken_.exchange(0));
}

void ClientConnection::Log(const std::string& text) const {
  if (options_.log) options_.log(text);
}

void ClientConnection::EndConnection(const std::string& reason) {
  Log("Conexão encerrada (" + peer_ + "): " + reason);
  Disconnect();
  ReleaseInflight();
}

void ClientConnection::FailConnection(const std::string& reason) {
  EndConnection(reason);
  throw Exception(reason);
}

template <typename Call>
ClientConnection::SslOutcome ClientConnection::CallSsl(Call call) {
  MutexLock io(io_lock_);
  ERR_clear_error();
  ClearSocketError();
  SslOutcome outcome{call(ssl_.get()), SSL_ERROR_NONE, 0, {}};
  if (outcome.result <= 0) {
    outcome.socket_error = LastSocketError();
    outcome.error = SSL_get_error(ssl_.get(), outcome.result);
    outcome.openssl_text = OpenSslErrorText("");
  }
  return outcome;
}

std::string ClientConnection::ReasonOf(const SslOutcome& outcome) {
  if (outcome.error == SSL_ERROR_ZERO_RETURN) return "conexão fechada pelo cliente";
  if (!outcome.openssl_text.empty()) return outcome.openssl_text;
  if (outcome.socket_error != 0) return SocketErrorText(outcome.socket_error);
  if (outcome.error == SSL_ERROR_SYSCALL) return "conexão fechada pelo cliente";
  return "erro TLS " + std::to_string(outcome.error);
}

bool ClientConnection::WaitSocket(bool for_write, std::optional<Clock::time_point> deadline) const {
  SocketWait wait{socket_.Handle(), for_write};
  // A failed wait counts as ready: the next TLS call reports the cause.
  return WaitSockets({&wait, 1}, deadline) != 0;
}

bool ClientConnection::TlsHoldsBytes() {
  MutexLock io(io_lock_);
  return SSL_has_pending(ssl_.get()) == 1 || ahead_.size > 0;
}

ClientConnection::Fill ClientConnection::ReceiveAhead(std::optional<Clock::time_point> deadline) {
  const SocketIoResult result =
      receiver_.Receive(ahead_buffer_.get(), kReceivedAheadBytes, deadline);
  switch (result.status) {
    case SocketIo::kDone: {
      MutexLock io(io_lock_);
      ahead_ = {ahead_buffer_.get(), result.bytes};
      return Fill::kData;
    }
    case SocketIo::kWouldBlock:
      return Fill::kTimeout;
    case SocketIo::kClosed:
      return Fill::kData;  // TLS reads the end of the stream and tells how it ended
    case SocketIo::kReset:
    case SocketIo::kFailed:
      break;
  }
  closed_reason_ = SocketErrorText(result.error);
  open_ = false;
  return Fill::kClosed;
}

ClientConnection::Fill ClientConnection::Receive(std::span<char> into, size_t& got,
                                                 std::optional<Clock::time_point> deadline) {
  got = 0;
  // With nothing waiting in TLS, the wait for the socket receives the bytes too: a read that
  // would find nothing, or a readiness wait before the read, is spared.
  bool holds_bytes = TlsHoldsBytes();
  while (open_) {
    if (!holds_bytes) {
      const Fill fill = ReceiveAhead(deadline);
      if (fill != Fill::kData) return fill;
      holds_bytes = true;
    }
    const int size = static_cast<int>(std::min<size_t>(into.size() - got, INT_MAX));
    bool more = false;
    const SslOutcome outcome = CallSsl([&](SSL* ssl) KESTROM_REQUIRES(io_lock_) {
      const int result = SSL_read(ssl, into.data() + got, size);
      more = SSL_has_pending(ssl) == 1 || ahead_.size > 0;
      return result;
    });
    if (outcome.result > 0) {
      // Each call gives at most one TLS record: the room is filled with what TLS already
      // received, without a read that would find nothing.
      got += static_cast<size_t>(outcome.result);
      last_received_ = Clock::now();
      holds_bytes = more;
      if (more && got < into.size()) continue;
      return Fill::kData;
    }
    if (outcome.error == SSL_ERROR_WANT_READ || outcome.error == SSL_ERROR_WANT_WRITE) {
      if (got > 0) return Fill::kData;
      // TLS wants the socket to take bytes before it reads on: the read is tried again once it
      // does. Else it wants more bytes than it holds.
      holds_bytes = outcome.error == SSL_ERROR_WANT_WRITE;
      if (holds_bytes && !WaitSocket(true, deadline)) return Fill::kTimeout;
      continue;
    }
    if (got > 0) return Fill::kData;  // the failure shows again at the next read
    closed_reason_ = ReasonOf(outcome);
    open_ = false;
    return Fill::kClosed;
  }
  if (got > 0) return Fill::kData;
  if (closed_reason_.empty()) closed_reason_ = "conexão fechada";
  return Fill::kClosed;
}

std::string_view ClientConnection::Buffered() const {
  return {buffer_.get() + buffer_begin_, buffer_end_ - buffer_begin_};
}

void ClientConnection::Consume(size_t count) {
  buffer_begin_ += count;
  if (buffer_begin_ == buffer_end_) buffer_begin_ = buffer_end_ = 0;
}

ClientConnection::Fill ClientConnection::FillBuffer(std::optional<Clock::time_point> deadline) {
  // The decoders use every byte they are given until a message or a request ends, so the bytes
  // kept are what follows that end: moved to the front, they leave the rest of the chunk free.
  if (buffer_begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + buffer_begin_, buffer_end_ - buffer_begin_);
    buffer_end_ -= buffer_begin_;
    buffer_begin_ = 0;
  }
  // TLS decrypts straight into the buffer, from which the decoders take the bytes.
  size_t got = 0;
  const Fill fill = Receive({buffer_.get() + buffer_end_, websocket::kReadChunkBytes - buffer_end_},
                            got, deadline);
  buffer_end_ += got;
  return fill;
}

void ClientConnection::AcceptTls() {
  const auto deadline = Clock::now() + std::chrono::seconds(options_.handshake_timeout_seconds);
  while (true) {
    const SslOutcome outcome = CallSsl(SSL_accept);
    if (outcome.result == 1) return;
    if (!open_) throw Exception("conexão fechada");
    if (outcome.error != SSL_ERROR_WANT_READ && outcome.error != SSL_ERROR_WANT_WRITE) {
      open_ = false;
      throw Exception("Falha no handshake TLS: " + ReasonOf(outcome));
    }
    if (!WaitSocket(outcome.error == SSL_ERROR_WANT_WRITE, deadline)) {
      FailConnection("handshake TLS não concluído em " +
                     std::to_string(options_.handshake_timeout_seconds) + " s");
    }
  }
}

void ClientConnection::WebSocketHandshake() {
  const auto deadline = Clock::now() + std::chrono::seconds(options_.handshake_timeout_seconds);
  HandshakeRequestReader request;
  {
    MutexLock reader(read_lock_);
    while (true) {
      const HandshakeRequestReader::Step step = request.Feed(Buffered());
      Consume(step.consumed);
      if (step.status == HandshakeRequestReader::Status::kDone) break;
      if (step.status == HandshakeRequestReader::Status::kLineTooLong) {
        FailConnection("linha do handshake com mais de " +
                       std::to_string(websocket::kMaxHandshakeLine) + " caracteres");
      }
      switch (FillBuffer(deadline)) {
        case Fill::kData:
          break;
        case Fill::kTimeout:
          FailConnection("handshake WebSocket não concluído em " +
                         std::to_string(options_.handshake_timeout_seconds) + " s");
        case Fill::kClosed:
          throw Exception(closed_reason_);
      }
    }
  }
  const OriginCheck origin = CheckOrigin(options_.allowed_origins, request.Origin());
  if (!origin.accepted) {
    const std::string reason = "origem não permitida: " + LoggableValue(*request.Origin());
    Log("Conexão recusada (" + peer_ + "): " + reason);
    CloseAfter(std::string(websocket::kForbiddenResponse));
    throw Exception(reason);
  }
  // Connected before the answer leaves: a client that has read it is never taken for one still
  // in its handshake.
  state_ = TClientState::csConnected;
  Enqueue(BuildHandshakeResponse(GenerateSecWebSocketAccept(request.Key()), origin.allow_origin));
}

void ClientConnection::DecodeWebSocketFrame(std::string& out) {
  MutexLock reader(read_lock_);
  ReadUntil(out, std::nullopt);
}

bool ClientConnection::ReadMessage(std::string& out, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  MutexLock reader(read_lock_);
  return ReadUntil(out, deadline);
}

bool ClientConnection::ReadUntil(std::string& out, std::optional<Clock::time_point> deadline) {
  out.clear();
  if (!open_) return true;
  while (true) {
    FrameDecoder::Status status = FrameDecoder::Status::kNeedMore;
    if (buffer_end_ > buffer_begin_) {
      const FrameDecoder::Step step = decoder_.Feed(Buffered());
      Consume(step.consumed);
      status = step.status;
    } else {
      // A client that sends nothing at all for the idle time-out is gone or stuck: its
      // connection ends. The wait for the rest of a frame is bounded by it too.
      const auto idle_deadline =
          last_received_ + std::chrono::seconds(options_.idle_timeout_seconds);
      const bool idle_first = !deadline || idle_deadline <= *deadline;
      const auto until = idle_first ? idle_deadline : *deadline;
      // The payload of a frame whose length is known is read straight into the message; the
      // rest (headers, small frames) through the read buffer.
      const std::span<char> room = decoder_.PayloadRoom(kDirectReadBytes);
      size_t got = 0;
      const Fill fill = room.empty() ? FillBuffer(until) : Receive(room, got, until);
      if (!room.empty()) status = decoder_.PayloadWritten(got);
      switch (fill) {
        case Fill::kData:
          break;
        case Fill::kTimeout:
          if (idle_first) {
            FailConnection("nenhum dado recebido em " +
                           std::to_string(options_.idle_timeout_seconds) + " s");
          }
          return false;
        case Fill::kClosed:
          decoder_.Reset();
          ReleaseInflight();
          throw Exception(closed_reason_);
      }
    }
    switch (status) {
      case FrameDecoder::Status::kNeedMore:
        break;
      case FrameDecoder::Status::kMessage:
        ReleaseInflight();
        out = Convert(decoder_.TakeMessage());
        return true;
      case FrameDecoder::Status::kPing:
        Enqueue(EncodeFrame(websocket::kOpPong, decoder_.TakePing()));
        break;
      case FrameDecoder::Status::kClose:
        decoder_.Reset();
        ReleaseInflight();
        CloseAfter(std::string(websocket::kCloseReply));
        Log("Disconectado");
        return true;
      case FrameDecoder::Status::kFrameTooLong:
        FailConnection("quadro de " + std::to_string(decoder_.FrameLength()) +
                       " bytes acima do limite de " + std::to_string(decoder_.FrameLimit()) +
                       " bytes");
      case FrameDecoder::Status::kMessageTooLarge:
        FailConnection("mensagem acima do limite de " + std::to_string(options_.max_message_bytes) +
                       " bytes");
      case FrameDecoder::Status::kRefused:
        FailConnection("quadro de " + std::to_string(decoder_.FrameLength()) +
                       " bytes passaria o limite de " + std::to_string(options_.inflight->Limit()) +
                       " bytes de mensagens em recepção");
    }
  }
}

std::string ClientConnection::Convert(WebSocketMessage message) {
  if (message.payload.empty()) return {};
  try {
    return MessageText(std::move(message), options_.max_message_bytes);
  } catch (const Exception& e) {
    Log(std::string("Erro na conversão: ") + e.what());
    return {};
  }
}

bool ClientConnection::SendClientMessage(const std::string& utf8) {
  return Enqueue(EncodeTextFrame(utf8));
}

bool ClientConnection::Enqueue(std::string bytes) {
  bool within_bound;
  {
    MutexLock lock(send_lock_);
    if (!open_ || stopped_) return false;
    within_bound = unsent_bytes_ + bytes.size() <= options_.max_queued_bytes;
    if (within_bound) {
      unsent_bytes_ += bytes.size();
      if (!queue_.empty() || writing_) {
        queue_.push_back(std::move(bytes));
        send_changed_.notify_all();
        return true;
      }
      // Nothing is queued or being written: this thread writes what the socket takes now,
      // which spares a reply the hand-off to the writer; the rest goes to the writer.
      writing_ = true;
    }
  }
  if (!within_bound) {
    EndConnection("fila de envio acima do limite de " + std::to_string(options_.max_queued_bytes) +
                  " bytes");
    return false;
  }
  const WriteOutcome outcome = WriteNow(bytes);
  {
    MutexLock lock(send_lock_);
    writing_ = false;
    // After Disconnect() the writer has dropped the queue and its count.
    if (!stopped_) {
      unsent_bytes_ -= outcome.sent;
      if (outcome.sent < bytes.size() && !outcome.failed) {
        queue_.push_front(bytes.substr(outcome.sent));
      }
    }
    // The writer is woken only when it has work, or a close may wait for the queue to drain:
    // waking it for every reply would cost the thread switch this path avoids.
    if (!queue_.empty() || !open_) send_changed_.notify_all();
  }
  if (outcome.failed) Disconnect();
  return true;
}

void ClientConnection::CloseAfter(std::string last) {
  {
    MutexLock lock(send_lock_);
    // Under the lock, so that no frame queued by another thread can follow `last`.
    if (open_ && !stopped_ && !last.empty()) {
      unsent_bytes_ += last.size();
      queue_.push_back(std::move(last));
      send_changed_.notify_all();
    }
    open_ = false;
    lock.Wait(send_changed_,
              [&]() KESTROM_REQUIRES(send_lock_) { return unsent_bytes_ == 0 || stopped_; });
  }
  Disconnect();
}

void ClientConnection::RunWriter() {
  while (true) {
    std::string bytes;
    {
      MutexLock lock(send_lock_);
      lock.Wait(send_changed_, [&]() KESTROM_REQUIRES(send_lock_) {
        return (!queue_.empty() && !writing_) || stopped_;
      });
      if (stopped_) {
        queue_.clear();
        unsent_bytes_ = 0;
        send_changed_.notify_all();
        return;
      }
      bytes = std::move(queue_.front());
      queue_.pop_front();
      writing_ = true;
    }
    WriteAll(bytes);
    MutexLock lock(send_lock_);
    writing_ = false;
    if (!stopped_) unsent_bytes_ -= bytes.size();
    send_changed_.notify_all();
  }
}

ClientConnection::WriteOutcome ClientConnection::WriteNow(std::string_view bytes) {
  WriteOutcome outcome;
  while (outcome.sent < bytes.size()) {
    const int size = static_cast<int>(std::min<size_t>(bytes.size() - outcome.sent, INT_MAX));
    const SslOutcome call =
        CallSsl([&](SSL* ssl) { return SSL_write(ssl, bytes.data() + outcome.sent, size); });
    if (call.result > 0) {
      outcome.sent += static_cast<size_t>(call.result);
    } else if (call.error == SSL_ERROR_WANT_WRITE || call.error == SSL_ERROR_WANT_READ) {
      outcome.wait_for_write = call.error == SSL_ERROR_WANT_WRITE;
      break;
    } else {
      outcome.failed = true;
      break;
    }
  }
  return outcome;
}

void ClientConnection::WriteAll(std::string_view bytes) {
  const auto limit = std::chrono::seconds(options_.send_timeout_seconds);
  auto deadline = Clock::now() + limit;
  while (!bytes.empty()) {
    const WriteOutcome outcome = WriteNow(bytes);
    if (outcome.failed) {
      // The peer went away or TLS failed: the reader finds out too and ends the connection.
      Disconnect();
      return;
    }
    bytes.remove_prefix(outcome.sent);
    if (bytes.empty()) return;
    // Each progress gives the peer the send time-out again.
    if (outcome.sent > 0) deadline = Clock::now() + limit;
    if (!WaitSocket(outcome.wait_for_write, deadline)) {
      EndConnection("envio não concluído em " + std::to_string(options_.send_timeout_seconds) +
                    " s");
      return;
    }
  }
}

void ClientConnection::Disconnect() {
  open_ = false;
  {
    MutexLock lock(send_lock_);
    stopped_ = true;
    send_changed_.notify_all();
  }
  // Wakes any thread waiting on the socket; the handle itself stays valid until destruction.
  ShutdownSocket(socket_.Handle());
}

}  // namespace kestrom
