/*
 * Reads a file's embedded four-part version and turns version texts into numbers for comparing.
 * FileVersionText prints a version through ParseVersion, so the printed text always has four
 * dotted numbers.
 */
#include "controller/version_check.h"

#include "platform/file_version.h"

namespace kestrom {

std::string FileVersionText(const std::string& path) {
  const std::string embedded = ReadFileVersion(path);
  if (embedded.empty()) return kVersionNotFound;
  const FileVersionNumbers numbers = ParseVersion(embedded);
  return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
         std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
}

FileVersionNumbers ParseVersion(std::string_view text) {
  FileVersionNumbers numbers{};
  size_t at = 0;
  for (uint16_t& number : numbers) {
    while (at < text.size() && (text[at] < '0' || text[at] > '9')) ++at;
    uint16_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      // Unsigned arithmetic wraps modulo 2^16: the low 16 bits of the whole number.
      value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(text[at] - '0'));
    }
    number = value;
  }
  return numbers;
}

bool IsNewerVersion(const FileVersionNumbers& installed, const FileVersionNumbers& announced) {
  return announced[0] >= installed[0] && announced[3] > installed[3];
}

}  // namespace kestrom
