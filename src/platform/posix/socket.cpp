#include "platform/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <system_error>
#include <vector>

#include "platform/socket_address.h"
#include "platform/types.h"

namespace kestrom {

namespace {

[[noreturn]] void ThrowSocketError(const std::string& what, int error) {
  throw Exception(what + ": " + SocketErrorText(error));
}

SocketIoResult Failure(int error) {
  const bool reset = error == ECONNRESET || error == EPIPE || error == ECONNABORTED;
  return {reset ? SocketIo::kReset : SocketIo::kFailed, 0, error};
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

void Socket::Close() {
  if (handle_ != kNoSocket) ::close(handle_);
  handle_ = kNoSocket;
}

int LastSocketError() { return errno; }

void ClearSocketError() { errno = 0; }

std::string SocketErrorText(int error) { return std::system_category().message(error); }

Socket ListenOnEveryAddress(int port, int backlog) {
  Socket socket(::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const bool ipv6 = socket.Valid();
  if (!ipv6) socket = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) ThrowSocketError("socket", errno);
  const int on = 1, off = 0;
  ::setsockopt(socket.Handle(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (ipv6) ::setsockopt(socket.Handle(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  const sockaddr_storage address = AnyAddress(ipv6, port);
  const socklen_t length = ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (::bind(socket.Handle(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(socket.Handle(), backlog) != 0) {
    ThrowSocketError("porta " + std::to_string(port), errno);
  }
  return socket;
}

Socket ListenOnLoopback(const std::string& address, int backlog) {
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1) {
    throw Exception("not an IPv4 address: " + address);
  }
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) ThrowSocketError("socket", errno);
  if (::bind(socket.Handle(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
      ::listen(socket.Handle(), backlog) != 0) {
    ThrowSocketError("listen", errno);
  }
  return socket;
}

Socket ConnectToLoopback(int port) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.Valid()) ThrowSocketError("socket", errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.Handle(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
      0) {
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
    if (!WouldBlock(error) && error != ECONNABORTED) accepted.error = error;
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
  const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
  if (sent >= 0) return {SocketIo::kDone, static_cast<size_t>(sent)};
  if (WouldBlock(errno)) return {SocketIo::kWouldBlock};
  return Failure(errno);
}

SocketIoResult ReceiveSome(NativeSocket socket, char* data, size_t size) {
  const ssize_t received = ::recv(socket, data, size, 0);
  if (received > 0) return {SocketIo::kDone, static_cast<size_t>(received)};
  if (received == 0) return {SocketIo::kClosed};
  if (WouldBlock(errno)) return {SocketIo::kWouldBlock};
  return Failure(errno);
}

void ShutdownSocket(NativeSocket socket) { ::shutdown(socket, SHUT_RDWR); }

int WaitSockets(std::span<SocketWait> waits,
                std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::vector<pollfd> entries;
  entries.reserve(waits.size());
  for (const SocketWait& wait : waits) {
    entries.push_back({wait.socket, static_cast<short>(wait.for_write ? POLLOUT : POLLIN), 0});
  }
  while (true) {
    int timeout = -1;
    if (deadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now())
              .count();
      timeout = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
    }
    const int ready = ::poll(entries.data(), entries.size(), timeout);
    if (ready < 0 && errno == EINTR) continue;  // wait again for what is left
    for (size_t i = 0; i < waits.size(); ++i) waits[i].ready = entries[i].revents != 0;
    return ready;
  }
}

SocketWaker::SocketWaker() : read_end_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!read_end_.Valid()) ThrowSocketError("eventfd", errno);
}

SocketWaker::~SocketWaker() = default;

NativeSocket SocketWaker::Handle() const { return read_end_.Handle(); }

void SocketWaker::Signal() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(read_end_.Handle(), &one, sizeof one);
}

void SocketWaker::Drain() {
  uint64_t count;
  [[maybe_unused]] const ssize_t got = ::read(read_end_.Handle(), &count, sizeof count);
}

}  // namespace kestrom
