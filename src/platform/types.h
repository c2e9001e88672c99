// Basic value types shared by every subsystem.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrom {

// 8-bit text in code page 1252: what CliSiTef, the component's records and files and the log
// files hold. Plain std::string is UTF-8 everywhere else; convert with cp1252.h at the boundaries.
using AnsiString = std::string;

// The general exception type. Messages are UTF-8.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kestrom
