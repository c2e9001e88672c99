// OpenSSL plumbing of the WebSocket endpoint: the server's TLS context and sockets wrapped for
// OpenSSL without SIGPIPE.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/socket.h"

namespace kestrom {

// Cipher list of the TLS server: ECDHE key exchange (forward secrecy) with AEAD ciphers only, in
// the server's order of preference.
inline constexpr std::string_view kServerCipherList = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL";

// File names of the server's PEM files inside the certificate folder.
inline constexpr std::string_view kServerCertFile = "server_cert.pem";
inline constexpr std::string_view kServerKeyFile = "server_key.pem";
inline constexpr std::string_view kCaCertFile = "ca_cert.pem";

struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;
using SslPtr = std::unique_ptr<SSL, SslDeleter>;

// The texts of every error in this thread's OpenSSL error queue, joined by "; ", which empties
// the queue; `fallback` when the queue was empty.
std::string OpenSslErrorText(std::string_view fallback);

// The server context: TLS 1.2 only (minimum and maximum), the cipher list above with the
// server's preference over the client's, the server
// certificate (chain) and its private key (no pass phrase) and the CA file as trust store and as
// the list of acceptable client CAs; no client certificate is requested; renegotiation is off.
// `certificate_dir` ends with "/". Throws Exception naming the file and OpenSSL's reason when a
// file is missing or unreadable or the key does not match the certificate.
SslCtxPtr NewTlsServerContext(const std::string& certificate_dir);

// Bytes a reader received from a socket before its TLS object asked for them (a reader that waits
// in the receive call itself, WaitingReceiver). A TLS object made with it takes them first, in
// order, before it reads the socket; it touches them only during calls on that object.
struct ReceivedAhead {
  const char* data = nullptr;
  size_t size = 0;
};

// A TLS object of `ctx` over the connected `socket` (not owned). Its bytes go through SendSome
// and ReceiveSome, which never wait, so a peer gone away gives an error instead of killing the
// process with SIGPIPE, and the whole socket handle is kept (a Windows SOCKET need not fit
// SSL_set_fd's int). Its reads take what `ahead` (when given; it outlives the TLS object) holds
// before they read the socket. Throws Exception when OpenSSL cannot allocate it.
SslPtr NewSocketSsl(SSL_CTX* ctx, NativeSocket socket, ReceivedAhead* ahead = nullptr);

}  // namespace kestrom
