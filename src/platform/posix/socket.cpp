/*
 * Gives the POSIX side of the socket layer: listening, connecting, accepting and non-blocking send
 * and receive, with errno sorted into SocketIo kinds by KindOfError. Sockets are close-on-exec and
 * non-blocking from creation. WaitingReceiver instead makes its socket blocking and bounds each
 * recv by a receive time-out, WaitSockets waits on many sockets through poll, and SocketWaker's
 * eventfd lets another thread wake such a poll.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <system_error>
#include <vector>

#include "platform/socket_common.h"
#include "platform/types.h"

namespace kestrom {

SocketIo KindOfError(int error) {
  // EINTR counts as would-block, so the caller simply tries again.
  if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return SocketIo::kWouldBlock;
  if (error == ECONNRESET || error == EPIPE || error == ECONNABORTED) return SocketIo::kReset;
  return SocketIo::kFailed;
}

void Socket::Close() {
  if (handle_ != kNoSocket) ::close(handle_);
  handle_ = kNoSocket;
}

int LastSocketError() { return errno; }

void ClearSocketError() { errno = 0; }

std::string SocketErrorText(int error) { return std::system_category().message(error); }

Socket ListenOnEveryAddress(int port, int backlog) {
  // An IPv6 socket with IPV6_V6ONLY off accepts IPv4 clients too; without IPv6 support an IPv4
  // socket is used.
  Socket socket(::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const bool ipv6 = socket.Valid();
  if (!ipv6) socket = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) ThrowSocketError("socket", errno);
  const int on = 1, off = 0;
  ::setsockopt(socket.Handle(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (ipv6) ::setsockopt(socket.Handle(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  BindAndListen(socket, AnyAddress(ipv6, port), backlog, "porta " + std::to_string(port));
  return socket;
}

Socket ListenOnLoopback(const std::string& address, int backlog) {
  // Port 0 lets the system pick a free port.
  const sockaddr_storage bound = Ipv4Address(address, 0);
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) ThrowSocketError("socket", errno);
  BindAndListen(socket, bound, backlog, "listen");
  return socket;
}

Socket ConnectToLoopback(int port) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) ThrowSocketError("socket", errno);
  const sockaddr_storage address = Ipv4Address("127.0.0.1", port);
  if (::connect(socket.Handle(), reinterpret_cast<const sockaddr*>(&address),
                sizeof(sockaddr_in)) != 0) {
    ThrowSocketError("connect", errno);
  }
  ::fcntl(socket.Handle(), F_SETFL, ::fcntl(socket.Handle(), F_GETFL) | O_NONBLOCK);
  return socket;
}

Accepted AcceptConnection(const Socket& listener) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  Accepted accepted;
  accepted.socket = Socket(::accept4(listener.Handle(), reinterpret_cast<sockaddr*>(&address),
                                     &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!accepted.socket.Valid()) {
    const int error = errno;
    // Only a kFailed error is recorded; an interrupted, would-block or reset accept returns an
    // invalid socket with no error.
    if (KindOfError(error) == SocketIo::kFailed) accepted.error = error;
    return accepted;
  }
  accepted.peer = PeerAddressText(address);
  return accepted;
}

void EnableKeepAlive(const Socket& socket) {
  const int on = 1;
  ::setsockopt(socket.Handle(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

SocketIoResult SendSome(NativeSocket socket, const char* data, size_t size) {
  // MSG_NOSIGNAL turns a send on a closed connection into EPIPE instead of SIGPIPE; MSG_DONTWAIT
  // keeps each call non-blocking even on a socket WaitingReceiver made blocking.
  return IoOutcome(::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT), false);
}

SocketIoResult ReceiveSome(NativeSocket socket, char* data, size_t size) {
  return IoOutcome(::recv(socket, data, size, MSG_DONTWAIT), true);
}

// Clears O_NONBLOCK on the descriptor itself, so recv here blocks up to SO_RCVTIMEO; SendSome and
// ReceiveSome stay non-blocking through their per-call flag.
WaitingReceiver::WaitingReceiver(NativeSocket socket) : socket_(socket) {
  ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) & ~O_NONBLOCK);
}

void WaitingReceiver::Arm(std::optional<std::chrono::milliseconds> wait) {
  using std::chrono::milliseconds;
  // A receive time-out a little longer than the wait ends it a little late; one much shorter
  // wakes the thread early more than once. Either is set again; anything between is kept, so a
  // connection waiting for its next message with the same idle time-out sets it once.
  constexpr milliseconds kLateness{5};
  if (armed_ == wait) return;
  // Armed at 1000 ms, a wait of 1800 keeps it (1000 is at least 900), while a wait of 990 sets it
  // again (1000 exceeds 995).
  if (wait && armed_ && *armed_ <= *wait + kLateness && *armed_ >= *wait / 2) return;
  const int64_t ms = wait ? wait->count() : 0;  // 0: no limit
  // 2500 ms becomes 2 s and 500000 µs.
  timeval timeout{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  // armed_ changes only when the option was set, so a failed call is tried again next time.
  if (::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0) armed_ = wait;
}

SocketIoResult WaitingReceiver::Receive(
    char* data, size_t size, std::optional<std::chrono::steady_clock::time_point> deadline) {
  while (true) {
    std::optional<std::chrono::milliseconds> wait;
    if (deadline) {
      // Rounded up so that 0.3 ms left waits 1 ms instead of reaching Arm as 0, which would mean
      // no limit.
      wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline -
                                                          std::chrono::steady_clock::now());
      // At the deadline, what has arrived is still taken.
      if (wait->count() <= 0) return ReceiveSome(socket_, data, size);
    }
    Arm(wait);
    const SocketIoResult result = IoOutcome(::recv(socket_, data, size, 0), true);
    // kWouldBlock: the receive time-out passed, or a signal came; the loop waits for what is
    // left of the wait.
    if (result.status != SocketIo::kWouldBlock) return result;
  }
}

void ShutdownSocket(NativeSocket socket) { ::shutdown(socket, SHUT_RDWR); }

int WaitSockets(std::span<SocketWait> waits,
                std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::vector<pollfd> entries;
  entries.reserve(waits.size());
  for (const SocketWait& wait : waits) {
    // Entries keep the order of `waits`, so index i maps each result back.
    entries.push_back({wait.socket, static_cast<short>(wait.for_write ? POLLOUT : POLLIN), 0});
  }
  while (true) {
    int timeout = -1;
    if (deadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now())
              .count();
      // A passed deadline polls once; a distant one is capped at INT_MAX ms.
      timeout = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
    }
    const int ready = ::poll(entries.data(), entries.size(), timeout);
    if (ready < 0 && errno == EINTR) continue;  // wait again for what is left
    // Any returned event, error or hang-up included, marks a wait ready.
    for (size_t i = 0; i < waits.size(); ++i) waits[i].ready = entries[i].revents != 0;
    return ready;
  }
}

// The eventfd counter is the only handle, owned by read_end_; poll sees it readable while it is
// non-zero.
SocketWaker::SocketWaker() : read_end_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!read_end_.Valid()) ThrowSocketError("eventfd", errno);
}

SocketWaker::~SocketWaker() = default;

NativeSocket SocketWaker::Handle() const { return read_end_.Handle(); }

void SocketWaker::Signal() {
  const uint64_t one = 1;
  // Adds 1 to the counter, making the handle readable; a failed write is ignored.
  [[maybe_unused]] const ssize_t written = ::write(read_end_.Handle(), &one, sizeof one);
}

void SocketWaker::Drain() {
  uint64_t count;
  // One read resets the counter to 0 however many Signal calls came; with nothing pending it
  // returns at once.
  [[maybe_unused]] const ssize_t got = ::read(read_end_.Handle(), &count, sizeof count);
}

}  // namespace kestrom
