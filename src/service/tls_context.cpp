#include "service/tls_context.h"

#include <openssl/err.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/socket.h"
#include "platform/types.h"

namespace kestrom {

namespace {

// The TLS read buffer of a connection: room for four full records.
constexpr size_t kTlsReadBufferBytes = 4 * (16 * 1024 + 512);

// What a socket BIO reads from and writes to; owned by the BIO.
struct BioSocket {
  NativeSocket socket;
  ReceivedAhead* ahead;  // may be null
};

BioSocket& SocketOf(BIO* bio) { return *static_cast<BioSocket*>(BIO_get_data(bio)); }

// What a BIO read or write returns for `result`: the bytes moved, 0 at the peer's orderly close,
// -1 on failure, with the retry flag set when the call only would have blocked.
int BioResult(BIO* bio, const SocketIoResult& result, void (*set_retry)(BIO*)) {
  switch (result.status) {
    case SocketIo::kDone:
      return static_cast<int>(result.bytes);
    case SocketIo::kClosed:
      return 0;
    case SocketIo::kWouldBlock:
      set_retry(bio);
      return -1;
    case SocketIo::kReset:
    case SocketIo::kFailed:
      break;
  }
  return -1;
}

void SetRetryWrite(BIO* bio) { BIO_set_retry_write(bio); }
void SetRetryRead(BIO* bio) { BIO_set_retry_read(bio); }

int SocketWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  return BioResult(bio, SendSome(SocketOf(bio).socket, data, static_cast<size_t>(size)),
                   SetRetryWrite);
}

int SocketRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  ReceivedAhead* ahead = SocketOf(bio).ahead;
  if (ahead != nullptr && ahead->size > 0) {
    const size_t taken = std::min(ahead->size, static_cast<size_t>(size));
    std::memcpy(data, ahead->data, taken);
    ahead->data += taken;
    ahead->size -= taken;
    return static_cast<int>(taken);
  }
  return BioResult(bio, ReceiveSome(SocketOf(bio).socket, data, static_cast<size_t>(size)),
                   SetRetryRead);
}

long SocketCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int SocketDestroy(BIO* bio) {
  delete static_cast<BioSocket*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

// Created once, kept for the life of the process.
const BIO_METHOD* NoSignalSocketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "socket without SIGPIPE");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, SocketWrite);
    BIO_meth_set_read(m, SocketRead);
    BIO_meth_set_ctrl(m, SocketCtrl);
    BIO_meth_set_destroy(m, SocketDestroy);
    return m;
  }();
  return method;
}

// Refuses encrypted keys instead of asking for a pass phrase on the terminal.
int NoPassPhrase(char*, int, int, void*) { return 0; }

[[noreturn]] void ThrowFileError(const std::string& path, std::string_view what) {
  throw Exception(path + ": " + OpenSslErrorText(what));
}

std::string PathIn(const std::string& dir, std::string_view name) {
  std::string path = dir;
  path.append(name);
  return path;
}

}  // namespace

std::string OpenSslErrorText(std::string_view fallback) {
  std::string text;
  char buffer[256];
  while (const unsigned long error = ERR_get_error()) {
    ERR_error_string_n(error, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? std::string(fallback) : text;
}

SslCtxPtr NewTlsServerContext(const std::string& certificate_dir) {
  ERR_clear_error();
  SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) throw Exception(OpenSslErrorText("SSL_CTX_new falhou"));
  SSL_CTX* c = ctx.get();
  if (SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(c, TLS1_2_VERSION) != 1) {
    throw Exception(OpenSslErrorText("TLS 1.2 indisponível"));
  }
  const std::string ciphers(kServerCipherList);
  if (SSL_CTX_set_cipher_list(c, ciphers.c_str()) != 1) {
    throw Exception(ciphers + ": " + OpenSslErrorText("lista de cifras recusada"));
  }
  SSL_CTX_set_options(c, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // One receive takes whatever the socket holds, several records of a large message at once,
  // instead of a record's header and then its body.
  SSL_CTX_set_read_ahead(c, 1);
  SSL_CTX_set_default_read_buffer_len(c, kTlsReadBufferBytes);
  SSL_CTX_set_default_passwd_cb(c, NoPassPhrase);
  SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);

  const std::string cert = PathIn(certificate_dir, kServerCertFile);
  const std::string key = PathIn(certificate_dir, kServerKeyFile);
  const std::string ca = PathIn(certificate_dir, kCaCertFile);
  if (SSL_CTX_use_certificate_chain_file(c, cert.c_str()) != 1) {
    ThrowFileError(cert, "certificado ilegível");
  }
  if (SSL_CTX_use_PrivateKey_file(c, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    ThrowFileError(key, "chave ilegível");
  }
  if (SSL_CTX_check_private_key(c) != 1) {
    ThrowFileError(key, "a chave não corresponde ao certificado");
  }
  if (SSL_CTX_load_verify_locations(c, ca.c_str(), nullptr) != 1) {
    ThrowFileError(ca, "certificados de CA ilegíveis");
  }
  STACK_OF(X509_NAME)* client_cas = SSL_load_client_CA_file(ca.c_str());
  if (client_cas == nullptr) ThrowFileError(ca, "nenhum certificado de CA");
  SSL_CTX_set_client_CA_list(c, client_cas);
  return ctx;
}

SslPtr NewSocketSsl(SSL_CTX* ctx, NativeSocket socket, ReceivedAhead* ahead) {
  ERR_clear_error();
  SslPtr ssl(SSL_new(ctx));
  const BIO_METHOD* method = NoSignalSocketMethod();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  if (!ssl || bio == nullptr) {
    BIO_free(bio);
    throw Exception(OpenSslErrorText("SSL_new falhou"));
  }
  BIO_set_data(bio, new BioSocket{socket, ahead});
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl.get(), bio, bio);  // the TLS object owns the BIO from here on
  return ssl;
}

}  // namespace kestrom
