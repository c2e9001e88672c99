// Where the HTTP client finds the certificate authorities it trusts.
#pragma once

namespace kestrom {

// True where libcurl over OpenSSL has no CA bundle of its own and must be told to read the
// system's store of trusted roots (CURLSSLOPT_NATIVE_CA): on Windows, whose roots live in the
// certificate store. False on POSIX, where libcurl reads the distribution's CA bundle.
bool HttpClientUsesNativeRoots();

}  // namespace kestrom
