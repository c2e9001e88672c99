// Throw-away certificates for tests that run a TLS server.
#pragma once

#include <string>

namespace kestrom::test {

// Writes into `dir` (a folder that exists; trailing "/" optional) a fresh CA (ca_cert.pem,
// ca_key.pem) and a server certificate for "localhost", 127.0.0.1 and ::1 signed by it
// (server_cert.pem, server_key.pem), all PEM, keys unencrypted, valid from an hour ago for
// `days` days. Throws std::runtime_error with OpenSSL's reason on failure.
void MakeTestCertificates(const std::string& dir, int days = 30);

}  // namespace kestrom::test
