// What the POSIX and the Windows sockets (socket.h) share: the address a listener binds, the text
// a peer's address is logged as, and how a send's or a receive's return value is read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/socket.h"

struct sockaddr_storage;

namespace kestrom {

// The wildcard address at `port`: IPv6 ("::") when `ipv6`, else IPv4 (0.0.0.0).
sockaddr_storage AnyAddress(bool ipv6, int port);

// The IPv4 address `text` (dotted) at `port`. Throws Exception when `text` is not one.
sockaddr_storage Ipv4Address(const std::string& text, int port);

// Binds `socket` to `address` (IPv4 or IPv6) and listens with `backlog`. Throws Exception
// "<what>: <cause>" when either fails.
void BindAndListen(const Socket& socket, const sockaddr_storage& address, int backlog,
                   const std::string& what);

// "address:port" for IPv4 and IPv4-mapped IPv6 addresses, "[address]:port" for other IPv6 ones.
std::string PeerAddressText(const sockaddr_storage& address);

// Throws Exception "<what>: <the system's text of error>".
[[noreturn]] void ThrowSocketError(const std::string& what, int error);

// What a failed call's error `error` means: kWouldBlock (nothing moved yet, or a signal came
// first), kReset or kFailed. Each platform has its own codes.
SocketIo KindOfError(int error);

// The outcome of send() or recv() (`receiving`) that returned `result`, the error taken from
// LastSocketError() when it is negative.
SocketIoResult IoOutcome(int64_t result, bool receiving);

}  // namespace kestrom
