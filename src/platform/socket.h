// TCP sockets for the WebSocket listener, its connections and the test peers: an owned handle,
// listening, non-blocking accept, send and receive, a readiness wait over several sockets and a
// wake-up that another thread triggers. POSIX sockets on Linux, Winsock on Windows (started once
// per process by the first socket made).
//
// Every socket made here is non-blocking unless the function says otherwise, and is not inherited
// by child processes. Failures carry the system's own text (SocketErrorText).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrom {

#ifdef _WIN32
using NativeSocket = uintptr_t;  // SOCKET
inline constexpr NativeSocket kNoSocket = ~uintptr_t{0};
#else
using NativeSocket = int;  // a file descriptor
inline constexpr NativeSocket kNoSocket = -1;
#endif

// Owns one socket and closes it when destroyed. Move-only. Closing does not wait for unsent
// bytes to reach the peer.
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket handle) : handle_(handle) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoSocket; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  NativeSocket Handle() const { return handle_; }
  bool Valid() const { return handle_ != kNoSocket; }
  // Closes the socket now; idempotent.
  void Close();

 private:
  NativeSocket handle_ = kNoSocket;
};

// The calling thread's last socket error (errno, WSAGetLastError()).
int LastSocketError();
// Sets the calling thread's last socket error to 0, so that a later failure can be told apart.
void ClearSocketError();
// The system's text of a socket error code (strerror, FormatMessage).
std::string SocketErrorText(int error);

// A non-blocking socket listening on `port` (0: one the system picks) on every address: IPv6 and
// IPv4 together where the system has IPv6, IPv4 alone otherwise. On Windows the port is bound
// exclusively, so that no other program can bind it while the socket is open. Throws Exception
// "socket: <cause>" when no socket can be made, "porta <port>: <cause>" when the port cannot be
// bound or listened on.
Socket ListenOnEveryAddress(int port, int backlog);

// A non-blocking socket listening on the IPv4 address `address` (dotted text) at a port the
// system picks (LocalPort tells which). For test servers. Throws Exception with the cause.
Socket ListenOnLoopback(const std::string& address, int backlog);

// The local port `socket` is bound to. Throws Exception with the cause.
int LocalPort(const Socket& socket);

// A TCP connection to 127.0.0.1:`port`, made blocking and then switched to non-blocking. Throws
// Exception "connect: <cause>" when refused (or "socket: <cause>").
Socket ConnectToLoopback(int port);

// Outcome of AcceptConnection.
struct Accepted {
  Socket socket;     // the new non-blocking connection; not Valid() when none was taken
  std::string peer;  // "address:port" ("[v6]:port" for IPv6, IPv4-mapped as IPv4)
  // When no connection was taken: 0 when there was none to take (or the client gave up before it
  // was accepted), else the error (out of descriptors, memory, ...).
  int error = 0;
};
// Takes one pending connection from `listener` without waiting.
Accepted AcceptConnection(const Socket& listener);

// Turns TCP keep-alive on, so that a peer gone without a word is found on an idle connection.
void EnableKeepAlive(const Socket& socket);

// Outcome of one send or receive.
enum class SocketIo {
  kDone,        // `bytes` were moved (at least one)
  kWouldBlock,  // nothing can move without waiting
  kClosed,      // receive only: the peer closed its side in order
  kReset,       // the peer reset or aborted the connection
  kFailed,      // another error; see `error`
};
struct SocketIoResult {
  SocketIo status;
  size_t bytes = 0;
  int error = 0;  // the system's code for kReset and kFailed; also left in LastSocketError()
};
// Sends what the system takes of `data` at once, without waiting, also on a socket in blocking
// mode (WaitingReceiver); never raises SIGPIPE.
SocketIoResult SendSome(NativeSocket socket, const char* data, size_t size);
// Receives what has arrived, up to `size` bytes, without waiting, also on a socket in blocking
// mode.
SocketIoResult ReceiveSome(NativeSocket socket, char* data, size_t size);

// Receives from one connected socket, waiting in the receive call itself where the system allows
// it: one system call per wait for bytes instead of a readiness wait and then a receive. On POSIX
// the socket is switched to blocking mode (SendSome and ReceiveSome still never wait) and the wait
// is bounded by the socket's receive time-out, which is set again only when a wait's length
// differs much from the last one. On Windows, where a send on a blocking socket cannot be told not
// to wait, it waits with WaitSockets and then receives. One thread at a time.
class WaitingReceiver {
 public:
  // For `socket` (connected, not owned), which it may switch to blocking mode.
  explicit WaitingReceiver(NativeSocket socket);

  // Waits until bytes arrive or `deadline` (none: no limit) passes, then receives what has
  // arrived, up to `size` bytes: kWouldBlock when nothing came by the deadline; kClosed also when
  // ShutdownSocket from another thread ended the wait.
  SocketIoResult Receive(char* data, size_t size,
                         std::optional<std::chrono::steady_clock::time_point> deadline);

 private:
  NativeSocket socket_;
#ifndef _WIN32
  // Sets the receive time-out to `wait` (none: no limit) unless the one set is close enough.
  void Arm(std::optional<std::chrono::milliseconds> wait);
  std::optional<std::chrono::milliseconds> armed_;  // the receive time-out set; none: no limit
#endif
};

// Ends the connection in both directions. A thread waiting on the socket in WaitSockets wakes up
// (on Windows within WaitSockets' slice) and its next send or receive fails. The handle stays
// valid until the Socket is destroyed.
void ShutdownSocket(NativeSocket socket);

// One socket a WaitSockets call watches.
struct SocketWait {
  NativeSocket socket = kNoSocket;
  bool for_write = false;  // wait until it takes bytes; else until bytes (or a connection) arrive
  bool ready = false;      // set by WaitSockets: ready, or failed, or closed
};
// Waits until one of `waits` is ready or `deadline` (none: no limit) passes; a signal does not end
// the wait early. Returns how many are ready, 0 at the deadline, -1 when the wait itself failed
// (LastSocketError()). May report a socket ready that is not: callers try their call and wait
// again. On Windows the wait is cut into slices of kSocketWaitSlice, after each of which every
// socket is reported ready, because WSAPoll does not wake for a shutdown made by another thread.
int WaitSockets(std::span<SocketWait> waits,
                std::optional<std::chrono::steady_clock::time_point> deadline);
inline constexpr std::chrono::milliseconds kSocketWaitSlice{100};

// Wakes a thread waiting in WaitSockets from any other thread: watch Handle() for reading.
// An eventfd on Linux; on Windows a connected pair of loopback sockets, since WSAPoll waits on
// sockets only. Signal() and Drain() may be called from any thread; signals before a Drain() are
// merged into one.
class SocketWaker {
 public:
  // Throws Exception "eventfd: <cause>" (Windows: "socket pair: <cause>") when it cannot be made.
  SocketWaker();
  ~SocketWaker();
  SocketWaker(const SocketWaker&) = delete;
  SocketWaker& operator=(const SocketWaker&) = delete;

  NativeSocket Handle() const;
  // Makes Handle() readable until the next Drain().
  void Signal();
  // Takes every signal so far; Handle() is no longer readable.
  void Drain();

 private:
  Socket read_end_;
  Socket write_end_;  // Windows only; on Linux the eventfd is read_end_
};

}  // namespace kestrom
