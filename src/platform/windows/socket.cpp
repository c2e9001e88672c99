#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before windows.h.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "platform/socket_common.h"
#include "platform/types.h"
#include "platform/windows/system_error.h"

namespace kestrom {

namespace {

// Winsock is started once, by the first socket the process makes, and stays up until the process
// ends (WSACleanup at exit would pull it from under threads still closing their sockets).
void StartWinsock() {
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw Exception("WSAStartup: " + SocketErrorText(started));
}

// A socket of `family`, not inherited by child processes (the print program), non-blocking when
// asked. Throws "socket: <cause>".
Socket NewSocket(int family, bool non_blocking) {
  StartWinsock();
  Socket socket(::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (!socket.Valid()) throw Exception("socket: " + SocketErrorText(LastSocketError()));
  if (non_blocking) {
    u_long on = 1;
    ::ioctlsocket(socket.Handle(), FIONBIO, &on);
  }
  return socket;
}

}  // namespace

SocketIo KindOfError(int error) {
  if (error == WSAEWOULDBLOCK || error == WSAEINTR) return SocketIo::kWouldBlock;
  if (error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENETRESET) {
    return SocketIo::kReset;
  }
  return SocketIo::kFailed;
}

void Socket::Close() {
  if (handle_ != kNoSocket) ::closesocket(handle_);
  handle_ = kNoSocket;
}

int LastSocketError() { return ::WSAGetLastError(); }

void ClearSocketError() { ::WSASetLastError(0); }

std::string SocketErrorText(int error) {
  // Without the closing period, like strerror's texts that the log lines were written for.
  std::string text = SystemErrorText(static_cast<unsigned long>(error));
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

Socket ListenOnEveryAddress(int port, int backlog) {
  Socket socket;
  bool ipv6 = true;
  try {
    socket = NewSocket(AF_INET6, true);
  } catch (const Exception&) {
    ipv6 = false;
    socket = NewSocket(AF_INET, true);
  }
  // Exclusive: while the service listens, no other program can bind the same port (with
  // SO_REUSEADDR, or even without it on a more specific address) and take its clients.
  const BOOL on = TRUE, off = FALSE;
  ::setsockopt(socket.Handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
  if (ipv6) {
    ::setsockopt(socket.Handle(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                 sizeof off);
  }
  BindAndListen(socket, AnyAddress(ipv6, port), backlog, "porta " + std::to_string(port));
  return socket;
}

Socket ListenOnLoopback(const std::string& address, int backlog) {
  const sockaddr_storage bound = Ipv4Address(address, 0);
  Socket socket = NewSocket(AF_INET, true);
  const BOOL on = TRUE;
  ::setsockopt(socket.Handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
  BindAndListen(socket, bound, backlog, "listen");
  return socket;
}

Socket ConnectToLoopback(int port) {
  Socket socket = NewSocket(AF_INET, false);
  const sockaddr_storage address = Ipv4Address("127.0.0.1", port);
  // Refused, Windows retries the SYN twice before it gives up (about 2 s): the error is the same.
  if (::connect(socket.Handle(), reinterpret_cast<const sockaddr*>(&address),
                sizeof(sockaddr_in)) != 0) {
    ThrowSocketError("connect", LastSocketError());
  }
  u_long on = 1;
  ::ioctlsocket(socket.Handle(), FIONBIO, &on);
  return socket;
}

Accepted AcceptConnection(const Socket& listener) {
  sockaddr_storage address{};
  int length = sizeof address;
  Accepted accepted;
  accepted.socket =
      Socket(::accept(listener.Handle(), reinterpret_cast<sockaddr*>(&address), &length));
  if (!accepted.socket.Valid()) {
    const int error = LastSocketError();
    if (KindOfError(error) == SocketIo::kFailed) accepted.error = error;
    return accepted;
  }
  // An accepted socket inherits the listener's non-blocking mode; the handle is made
  // non-inheritable all the same, as WSA_FLAG_NO_HANDLE_INHERIT does not pass on.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted.socket.Handle()), HANDLE_FLAG_INHERIT,
                         0);
  u_long on = 1;
  ::ioctlsocket(accepted.socket.Handle(), FIONBIO, &on);
  accepted.peer = PeerAddressText(address);
  return accepted;
}

void EnableKeepAlive(const Socket& socket) {
  const BOOL on = TRUE;
  ::setsockopt(socket.Handle(), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on),
               sizeof on);
}

SocketIoResult SendSome(NativeSocket socket, const char* data, size_t size) {
  return IoOutcome(::send(socket, data, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0),
                   false);
}

SocketIoResult ReceiveSome(NativeSocket socket, char* data, size_t size) {
  return IoOutcome(::recv(socket, data, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0),
                   true);
}

WaitingReceiver::WaitingReceiver(NativeSocket socket) : socket_(socket) {}

SocketIoResult WaitingReceiver::Receive(
    char* data, size_t size, std::optional<std::chrono::steady_clock::time_point> deadline) {
  while (true) {
    SocketWait wait{socket_, false};
    // A failed wait counts as ready: the receive reports the cause.
    if (WaitSockets({&wait, 1}, deadline) == 0) return {SocketIo::kWouldBlock};
    const SocketIoResult result = ReceiveSome(socket_, data, size);
    if (result.status != SocketIo::kWouldBlock) return result;
  }
}

void ShutdownSocket(NativeSocket socket) { ::shutdown(socket, SD_BOTH); }

int WaitSockets(std::span<SocketWait> waits,
                std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::vector<WSAPOLLFD> entries;
  entries.reserve(waits.size());
  for (const SocketWait& wait : waits) {
    // WSAPoll refuses POLLPRI and POLLRDBAND on some versions: only the normal-data events.
    entries.push_back(
        {wait.socket, static_cast<SHORT>(wait.for_write ? POLLWRNORM : POLLRDNORM), 0});
  }
  using std::chrono::milliseconds;
  int timeout = static_cast<int>(kSocketWaitSlice.count());
  bool last_slice = false;
  if (deadline) {
    const auto left =
        std::chrono::ceil<milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
    last_slice = left <= timeout;
    timeout = static_cast<int>(std::clamp<int64_t>(left, 0, timeout));
  }
  const int ready = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeout);
  if (ready < 0) return ready;
  if (ready == 0 && !last_slice) {
    // The slice ended: every socket counts as ready, so that a caller whose socket another thread
    // shut down finds out now.
    for (SocketWait& wait : waits) wait.ready = true;
    return static_cast<int>(waits.size());
  }
  for (size_t i = 0; i < waits.size(); ++i) waits[i].ready = entries[i].revents != 0;
  return ready;
}

// The pair is made through a listener on the loopback address that lives only until the
// connection is accepted; a connection from anybody else is recognised by its address and refused.
SocketWaker::SocketWaker() {
  try {
    Socket listener = ListenOnLoopback("127.0.0.1", 1);
    write_end_ = ConnectToLoopback(LocalPort(listener));
    sockaddr_in own{};
    int own_length = sizeof own;
    ::getsockname(write_end_.Handle(), reinterpret_cast<sockaddr*>(&own), &own_length);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!read_end_.Valid()) {
      SocketWait wait{listener.Handle()};
      if (WaitSockets({&wait, 1}, deadline) == 0) throw Exception("tempo esgotado");
      sockaddr_in peer{};
      int peer_length = sizeof peer;
      Socket accepted(
          ::accept(listener.Handle(), reinterpret_cast<sockaddr*>(&peer), &peer_length));
      if (accepted.Valid() && peer.sin_port == own.sin_port &&
          peer.sin_addr.s_addr == own.sin_addr.s_addr) {
        read_end_ = std::move(accepted);
      }
    }
    u_long on = 1;
    ::ioctlsocket(read_end_.Handle(), FIONBIO, &on);
    // One byte signals; it must leave at once rather than wait for more.
    const BOOL no_delay = TRUE;
    ::setsockopt(write_end_.Handle(), IPPROTO_TCP, TCP_NODELAY,
                 reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
  } catch (const Exception& e) {
    throw Exception(std::string("socket pair: ") + e.what());
  }
}

SocketWaker::~SocketWaker() = default;

NativeSocket SocketWaker::Handle() const { return read_end_.Handle(); }

void SocketWaker::Signal() {
  // When the pair's buffer is full, signals are already waiting: one more changes nothing.
  const char one = 1;
  ::send(write_end_.Handle(), &one, 1, 0);
}

void SocketWaker::Drain() {
  char bytes[256];
  while (::recv(read_end_.Handle(), bytes, sizeof bytes, 0) > 0) {
  }
}

}  // namespace kestrom
