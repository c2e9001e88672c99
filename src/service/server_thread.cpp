#include "service/server_thread.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "platform/types.h"

namespace kestrom {

namespace {

constexpr int kListenBacklog = 15;
constexpr auto kConnectionThreadsWait = std::chrono::seconds(5);
constexpr int kAcceptRetryMs = 100;
// A failure that repeats (accept errors, refused connections) is logged at most this often.
constexpr auto kRepeatedLogInterval = std::chrono::minutes(1);

std::atomic<uint64_t> next_connection_id{1};

std::string ErrnoText(int error) { return std::system_category().message(error); }

std::string PeerText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  std::string peer;
  in_port_t port;
  if (address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    port = a.sin6_port;
    if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
      inet_ntop(AF_INET, &a.sin6_addr.s6_addr[12], text, sizeof text);
      peer = text;
    } else {
      inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
      peer.append("[").append(text).append("]");
    }
  } else {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    port = a.sin_port;
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    peer = text;
  }
  return peer.append(":").append(std::to_string(ntohs(port)));
}

// A non-blocking socket listening on every address: IPv6 and IPv4 together where the system has
// IPv6, IPv4 alone otherwise.
int OpenListeningSocket(int port) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const bool ipv6 = fd >= 0;
  if (!ipv6) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw Exception("socket: " + ErrnoText(errno));
  const int on = 1, off = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int bound;
  if (ipv6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  if (bound != 0 || ::listen(fd, kListenBacklog) != 0) {
    const int error = errno;
    ::close(fd);
    throw Exception("porta " + std::to_string(port) + ": " + ErrnoText(error));
  }
  return fd;
}

int NewWakeDescriptor() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw Exception("eventfd: " + ErrnoText(errno));
  return fd;
}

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
      max_connections_(PositiveOr(options_.max_connections, ServerThreadOptions().max_connections)),
      wake_fd_(NewWakeDescriptor()) {}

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
  ::close(wake_fd_);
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
  ::close(listen_fd_);
  listen_fd_ = -1;
  active_ = false;
  CloseConnections();
  tls_.reset();
  SetPhase(Phase::kStopped);
}

void TServerThread::Activate() {
  tls_ = NewTlsServerContext(options_.certificate_dir);
  listen_fd_ = OpenListeningSocket(options_.port);
}

void TServerThread::AcceptConnections() {
  while (!stopping_) {
    pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0 && errno != EINTR) {
      Log("Erro no servidor socket: poll: " + ErrnoText(errno));
      return;
    }
    if (stopping_) return;
    if (entries[1].revents & POLLIN) {
      uint64_t count;  // a connection thread finished: reap it below
      [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
    }
    if (entries[0].revents & POLLIN) AcceptOne();
    std::list<Connection> finished;
    {
      MutexLock lock(lock_);
      finished = TakeFinished();
    }
    Join(finished);
  }
}

void TServerThread::AcceptOne() {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED) return;
    // Out of descriptors or memory: say so (once a minute at most, a flood would fill the log)
    // and give the system a moment instead of spinning; the listener goes on.
    LogLimited(accept_error_logged_, "Erro ao aceitar conexão: " + ErrnoText(error));
    pollfd wake{wake_fd_, POLLIN, 0};
    ::poll(&wake, 1, kAcceptRetryMs);
    return;
  }
  const std::string peer = PeerText(address);
  if (!MakeRoom()) {
    ::close(fd);
    LogLimited(refusal_logged_, "Conexão recusada (" + peer + "): limite de " +
                                    std::to_string(max_connections_) + " conexões atingido");
    return;
  }
  // Dead peers (a till switched off, a cable pulled) are found even on an idle connection.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  try {
    auto connection = std::make_shared<ClientConnection>(fd, tls_.get(), next_connection_id++, peer,
                                                         connection_options_);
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
      if (handler != nullptr && !text.empty()) handler->RouteTargeting(connection, text);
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

void TServerThread::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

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
