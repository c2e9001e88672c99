/*
 * Holds the socket code both platforms share. It covers moving an owned handle, reading a send's
 * or receive's return value as a SocketIoResult, building addresses, binding and listening, and
 * writing a peer's address as text. Addresses live in a zeroed sockaddr_storage read as
 * sockaddr_in or sockaddr_in6 by its family, and the length handed to the system follows the same
 * family.
 */
#include "platform/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>

#include "platform/socket_common.h"
#include "platform/types.h"

namespace kestrom {

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // Closing first keeps the old handle from leaking; the self-check keeps a self-move from
    // closing the handle it is about to keep.
    Close();
    handle_ = other.handle_;
    // Leaves `other` empty so its destructor does not close the moved handle.
    other.handle_ = kNoSocket;
  }
  return *this;
}

void ThrowSocketError(const std::string& what, int error) {
  throw Exception(what + ": " + SocketErrorText(error));
}

SocketIoResult IoOutcome(int64_t result, bool receiving) {
  // A send returning 0 moved nothing but did not fail; a receive returning 0 means the peer closed
  // in order.
  if (result > 0 || (result == 0 && !receiving)) {
    return {SocketIo::kDone, static_cast<size_t>(result)};
  }
  if (result == 0) return {SocketIo::kClosed};
  // Read right after the failing call, before another call can overwrite it.
  const int error = LastSocketError();
  const SocketIo kind = KindOfError(error);
  // Would-block carries error 0; other kinds keep the system's code.
  return {kind, 0, kind == SocketIo::kWouldBlock ? 0 : error};
}

int LocalPort(const Socket& socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // `length` goes in as the buffer size and comes back as the size written.
  if (::getsockname(socket.Handle(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw Exception("getsockname: " + SocketErrorText(LastSocketError()));
  }
  // Ports are stored in network byte order; any family other than AF_INET6 is read as IPv4.
  return ntohs(address.ss_family == AF_INET6
                   ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                   : reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

sockaddr_storage AnyAddress(bool ipv6, int port) {
  // Zeroing leaves flow info, scope id and padding at 0.
  sockaddr_storage storage{};
  if (ipv6) {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(static_cast<uint16_t>(port));
  } else {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
  }
  return storage;
}

sockaddr_storage Ipv4Address(const std::string& text, int port) {
  sockaddr_storage storage{};
  auto& address = reinterpret_cast<sockaddr_in&>(storage);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton returns 1 only for valid dotted text; 0 (bad text) and -1 both throw.
  if (inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) {
    throw Exception("not an IPv4 address: " + text);
  }
  return storage;
}

void BindAndListen(const Socket& socket, const sockaddr_storage& address, int backlog,
                   const std::string& what) {
  // bind expects the exact size of the family's structure, not of sockaddr_storage.
  const socklen_t length =
      address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  // When bind fails, listen is skipped and bind's error is the one reported.
  if (::bind(socket.Handle(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(socket.Handle(), backlog) != 0) {
    ThrowSocketError(what, LastSocketError());
  }
}

std::string PeerAddressText(const sockaddr_storage& address) {
  // "?" remains if inet_ntop fails; INET6_ADDRSTRLEN fits either family.
  char text[INET6_ADDRSTRLEN] = "?";
  std::string peer;
  uint16_t port;
  if (address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    port = a.sin6_port;
    if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
      inet_ntop(AF_INET, &a.sin6_addr.s6_addr[12], text, sizeof text);
      peer = text;
    } else {
      inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
      // Brackets keep the port's colon apart from the address: "[::1]:8080".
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

}  // namespace kestrom
