#include "service/server_thread.h"

#include <chrono>
#include <utility>

#include "platform/memory.h"
#include "platform/socket.h"
#include "platform/types.h"

namespace kestrom {

namespace {

constexpr int kListenBacklog = 15;
constexpr auto kConnectionThreadsWait = std::chrono::seconds(5);
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// A message at least this long has its memory handed back to the system once it is handled.
constexpr size_t kLargeMessageBytes = 1 << 20;
// A failure that repeats (accept errors, refused connections) is logged at most this often.
constexpr auto kRepeatedLogInterval = std::chrono::minutes(1);

std::atomic<uint64_t> next_connection_id{1};

// `value`, or `fallback` when it is not positive.
template <typename T>
T PositiveOr(T value, T fallback) {
  return value > 0 ? value : fallback;
}

ConnectionOptions ConnectionOptionsOf(const ServerThreadOptions& options) {
  const ServerThreadOptions defaults;
  return {options.log,
          PositiveOr(options.max_message_bytes, defaults.max_message_bytes),
          PositiveOr(options.handshake_timeout_seconds, defaults.handshake_timeout_seconds),
          PositiveOr(options.send_timeout_seconds, defaults.send_timeout_seconds),
          PositiveOr(options.idle_timeout_seconds, defaults.idle_timeout_seconds),
          PositiveOr(options.max_queued_bytes, defaults.max_queued_bytes),
          std::make_shared<InflightBudget>(
              PositiveOr(options.max_inflight_bytes, defaults.max_inflight_bytes)),
          options.allowed_origins};
}

}  // namespace

TServerThread::TServerThread(ServerThreadOptions options)
    : options_(std::move(options)),
      connection_options_(ConnectionOptionsOf(options_)),
      max_connections_(
          PositiveOr(options_.max_connections, ServerThreadOptions().max_connections)) {}

TServerThread::~TServerThread() {
  Deactivate();
  WaitFor();
  // Connection threads still inside a handler after the 5 s wait are waited for here.
  std::list<Connection> remaining;
  {
    MutexLock lock(lock_);
    remaining.swap(connections_);
  }
  Join(remaining);
}

void TServerThread::Log(const std::string& text) const {
  if (options_.log) options_.log(text);
}

void TServerThread::SetPhase(Phase phase) {
  {
    MutexLock lock(lock_);
    phase_ = phase;
  }
  changed_.notify_all();
}

void TServerThread::Start() {
  ReturnLargeBlocksWhenFreed();
  SetPhase(Phase::kActivating);
  thread_ = std::thread(&TServerThread::Execute, this);
}

bool TServerThread::WaitForActivation() {
  MutexLock lock(lock_);
  lock.Wait(changed_, [&]() KESTROM_REQUIRES(lock_) { return phase_ != Phase::kActivating; });
  return active_;
}

void TServerThread::Deactivate() {
  stopping_ = true;
  Wake();
  MutexLock lock(lock_);
  lock.Wait(changed_, [&]() KESTROM_REQUIRES(lock_) {
    return phase_ == Phase::kCreated || phase_ == Phase::kStopped;
  });
}

void TServerThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TServerThread::Execute() {
  try {
    Activate();
  } catch (const std::exception& e) {
    Log(std::string("Erro ao ativar servidor socket: ") + e.what());
    tls_.reset();
    SetPhase(Phase::kStopped);
    return;
  }
  active_ = true;
  SetPhase(Phase::kListening);
  AcceptConnections();
  listener_.Close();
  active_ = false;
  CloseConnections();
  tls_.reset();
  SetPhase(Phase::kStopped);
}

void TServerThread::Activate() {
  tls_ = NewTlsServerContext(options_.certificate_dir);
  listener_ = ListenOnEveryAddress(options_.port, kListenBacklog);
}

void TServerThread::AcceptConnections() {
  while (!stopping_) {
    SocketWait waits[2] = {{listener_.Handle()}, {waker_.Handle()}};
    if (WaitSockets(waits, std::nullopt) < 0) {
      Log("Erro no servidor socket: poll: " + SocketErrorText(LastSocketError()));
      return;
    }
    if (stopping_) return;
    if (waits[1].ready) waker_.Drain();  // a connection thread finished: reap it below
    if (waits[0].ready) AcceptOne();
    std::list<Connection> finished;
    {
      MutexLock lock(lock_);
      finished = TakeFinished();
    }
    Join(finished);
    if (!finished.empty()) {
      // What the ended connections held goes back to the system, not only to the allocator.
      finished.clear();
      ReturnFreeMemory();
    }
  }
}

void TServerThread::AcceptOne() {
  Accepted accepted = AcceptConnection(listener_);
  if (!accepted.socket.Valid()) {
    if (accepted.error == 0) return;
    // Out of descriptors or memory: say so (once a minute at most, a flood would fill the log)
    // and give the system a moment instead of spinning; the listener goes on.
    LogLimited(accept_error_logged_, "Erro ao aceitar conexão: " + SocketErrorText(accepted.error));
    SocketWait wake{waker_.Handle()};
    WaitSockets({&wake, 1}, std::chrono::steady_clock::now() + kAcceptRetry);
    return;
  }
  const std::string& peer = accepted.peer;
  if (!MakeRoom()) {
    accepted.socket.Close();
    LogLimited(refusal_logged_, "Conexão recusada (" + peer + "): limite de " +
                                    std::to_string(max_connections_) + " conexões atingido");
    return;
  }
  // Dead peers (a till switched off, a cable pulled) are found even on an idle connection.
  EnableKeepAlive(accepted.socket);
  try {
    auto connection = std::make_shared<ClientConnection>(
        std::move(accepted.socket), tls_.get(), next_connection_id++, peer, connection_options_);
    MutexLock lock(lock_);
    Connection& entry = connections_.emplace_back();
    entry.connection = std::move(connection);
    try {
      entry.thread = std::thread(&TServerThread::RunConnection, this, std::ref(entry));
      ++running_;
    } catch (...) {
      connections_.pop_back();
      throw;
    }
  } catch (const std::exception& e) {
    Log(std::string("Erro ao aceitar conexão: ") + e.what());
  }
}

bool TServerThread::MakeRoom() {
  std::shared_ptr<ClientConnection> oldest_waiting;
  {
    MutexLock lock(lock_);
    if (running_ - evicted_unfinished_ < static_cast<size_t>(max_connections_)) return true;
    for (Connection& entry : connections_) {
      if (!entry.finished && !entry.evicted &&
          entry.connection->State() == TClientState::csHandshake && entry.connection->IsOpen()) {
        entry.evicted = true;
        ++evicted_unfinished_;
        oldest_waiting = entry.connection;
        break;
      }
    }
  }
  if (oldest_waiting == nullptr) return false;
  LogLimited(eviction_logged_, "Conexão encerrada (" + oldest_waiting->Peer() + "): limite de " +
                                   std::to_string(max_connections_) +
                                   " conexões atingido; a mais antiga sem handshake dá lugar");
  oldest_waiting->Disconnect();
  return true;
}

void TServerThread::RunConnection(Connection& entry) {
  ClientConnection& connection = *entry.connection;
  IConnectionHandler* handler = options_.handler;
  try {
    connection.AcceptTls();
    while (connection.IsOpen() && !stopping_) {
      if (connection.State() == TClientState::csHandshake) {
        connection.WebSocketHandshake();
        continue;
      }
      std::string text;
      connection.DecodeWebSocketFrame(text);
      const size_t size = text.size();
      if (handler != nullptr && size != 0) handler->RouteTargeting(connection, std::move(text));
      // What a large message took is handed back before the connection waits for the next.
      if (size >= kLargeMessageBytes) {
        text = std::string();
        ReturnFreeMemory();
      }
    }
  } catch (...) {
    // A failure that escapes the handlers ends the connection; its cause was logged where it
    // mattered (safety bounds) and is otherwise the client going away.
  }
  // What the handlers queued still goes out, unless the connection is already closed.
  connection.Close();
  if (handler != nullptr) {
    try {
      handler->OnDisconnect(connection);
    } catch (...) {
      // Nothing is left to report it to.
    }
  }
  {
    MutexLock lock(lock_);
    entry.finished = true;
    --running_;
    if (entry.evicted) --evicted_unfinished_;
  }
  changed_.notify_all();
  Wake();
}

void TServerThread::LogLimited(std::optional<std::chrono::steady_clock::time_point>& last,
                               const std::string& text) {
  const auto now = std::chrono::steady_clock::now();
  if (last && now - *last < kRepeatedLogInterval) return;
  last = now;
  Log(text);
}

void TServerThread::Wake() { waker_.Signal(); }

std::list<TServerThread::Connection> TServerThread::TakeFinished() {
  std::list<Connection> finished;
  for (auto it = connections_.begin(); it != connections_.end();) {
    const auto next = std::next(it);
    if (it->finished) finished.splice(finished.end(), connections_, it);
    it = next;
  }
  return finished;
}

void TServerThread::Join(std::list<Connection>& finished) {
  for (Connection& entry : finished) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

void TServerThread::CloseConnections() {
  std::list<Connection> finished;
  {
    MutexLock lock(lock_);
    for (Connection& entry : connections_) entry.connection->Disconnect();
    lock.WaitUntil(changed_, std::chrono::steady_clock::now() + kConnectionThreadsWait,
                   [&]() KESTROM_REQUIRES(lock_) { return running_ == 0; });
    finished = TakeFinished();
  }
  Join(finished);
}

}  // namespace kestrom
