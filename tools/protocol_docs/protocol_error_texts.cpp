// protocol-error-texts: keeps the table of error texts in the protocol reference equal to the
// list of texts the service sends (ErrorTexts()).
//
//   protocol-error-texts FILE                 rewrites the table in FILE
//   protocol-error-texts --check FILE [HINT]  exit status 1, naming HINT (the command that
//                                             rewrites it), when the table in FILE differs
//
// The table is the text between the line kBegin and the line kEnd of FILE; both lines stay.
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "controller/error_texts.h"

namespace {

constexpr std::string_view kBegin =
    "<!-- Written from the service's list of error texts by protocol-error-texts: do not edit "
    "the table by hand. -->\n";
constexpr std::string_view kEnd = "<!-- End of the generated table. -->\n";

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc >= 2 && std::string_view(argv[1]) == "--check";
  const int file_at = check ? 2 : 1;
  if (argc <= file_at || argc > file_at + 2 || (!check && argc != 2)) {
    std::cerr << "usage: protocol-error-texts [--check] FILE [HINT]\n";
    return 2;
  }
  const std::string path = argv[file_at];
  const std::optional<std::string> text = ReadFile(path);
  if (!text) {
    std::cerr << "protocol-error-texts: cannot read " << path << "\n";
    return 2;
  }
  const size_t begin = text->find(kBegin);
  const size_t end = begin == std::string::npos ? begin : text->find(kEnd, begin);
  if (end == std::string::npos) {
    std::cerr << "protocol-error-texts: " << path << " lacks the lines\n" << kBegin << kEnd;
    return 2;
  }
  const size_t table_at = begin + kBegin.size();
  const std::string table = kestrom::ErrorTextsTable();
  if (text->compare(table_at, end - table_at, table) == 0) return 0;
  if (check) {
    std::cerr << "The table of error texts in " << path
              << " differs from the texts the service sends.\nRewrite it with: "
              << (argc > file_at + 1 ? argv[file_at + 1] : "protocol-error-texts FILE") << "\n";
    return 1;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text->substr(0, table_at) << table << text->substr(end);
  out.close();
  if (!out) {
    std::cerr << "protocol-error-texts: cannot write " << path << "\n";
    return 2;
  }
  return 0;
}
