// The Windows side of test_env.h: folders made with CreateDirectoryW under a random name, ports
// from a Winsock socket bound to port 0.
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "platform/windows/wide_text.h"

namespace kestrom::test {

namespace {

std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide(text == nullptr ? L"" : text, length);
  ::LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  return Narrow(wide);
}

}  // namespace

std::string MakeTempDir(std::string_view prefix) {
  std::string base = ::testing::TempDir();
  if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '/';
  std::random_device seed;
  std::mt19937 random(seed() ^ ::GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%06x", static_cast<unsigned>(random() & 0xFFFFFF));
    const std::string path = base + std::string(prefix) + suffix;
    if (::CreateDirectoryW(Widen(path).c_str(), nullptr)) return path + "/";
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) throw std::runtime_error(path + ": " + SystemText(error));
  }
  throw std::runtime_error(base + std::string(prefix) + ": no unused name");
}

int PickFreePort() {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET socket = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  int error = 0;
  sockaddr_in6 address{};
  int length = sizeof address;
  if (socket == INVALID_SOCKET) {
    error = ::WSAGetLastError();
  } else {
    const DWORD off = 0;
    ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                 sizeof off);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      error = ::WSAGetLastError();
    }
    ::closesocket(socket);
  }
  ::WSACleanup();
  if (error != 0) throw std::runtime_error("PickFreePort: " + SystemText(error));
  return ntohs(address.sin6_port);
}

}  // namespace kestrom::test
