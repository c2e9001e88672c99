#include "platform/file_version.h"

#include <fstream>
#include <iterator>

namespace kestrom {
namespace {

// "a.b.c.d" of decimal numbers, each at most five digits.
bool IsFourPartVersion(const std::string& text) {
  int parts = 0;
  size_t digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 5) return false;
    } else if (c == '.' && digits > 0) {
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

}  // namespace

std::string ReadFileVersion(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Built at run time so that this reader's own code never holds the whole marker.
  std::string marker(1, '\x7f');
  marker += "KFV";
  marker += ':';
  for (size_t at = data.find(marker); at != std::string::npos; at = data.find(marker, at + 1)) {
    const size_t start = at + marker.size();
    const size_t end = data.find('\0', start);
    if (end == std::string::npos) break;
    std::string candidate = data.substr(start, end - start);
    if (IsFourPartVersion(candidate)) return candidate;
  }
  return {};
}

}  // namespace kestrom
