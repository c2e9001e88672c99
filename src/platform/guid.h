// Version-4 GUIDs from the system's random source (CoCreateGuid on Windows, OpenSSL's
// RAND_bytes elsewhere).
#pragma once

#include <string>

namespace kestrom {

// A new random (version 4) GUID as 32 upper-case hexadecimal digits in groups of 8, 4, 4, 4 and
// 12 joined by hyphens, without braces (36 characters). Throws Exception with the system's (or
// OpenSSL's) error text when no random bytes can be had.
std::string NewGuid();

}  // namespace kestrom
