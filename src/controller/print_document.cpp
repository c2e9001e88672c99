#include "controller/print_document.h"

#include <cstdint>
#include <cstring>
#include <random>

#include "net/base64.h"
#include "platform/files.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// Drawing again this many times without finding a free name means the folder is full of them.
constexpr int kMaxNameDraws = 1000;

// Characters of the Base64 text decoded at once: whole groups of four.
constexpr size_t kBlockChars = 64 * 1024;

bool IsBlank(char c) { return c == '\n' || c == '\r' || c == ' '; }

// Whether one of the eight bytes of `word` is `c`.
bool HasByte(uint64_t word, char c) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  const uint64_t zeroed = word ^ (kOnes * static_cast<unsigned char>(c));
  return ((zeroed - kOnes) & ~zeroed & kHighs) != 0;
}

// How many characters at the start of `text` are not blanks; eight at a time, as a long text
// has a line break every 76 characters at most.
size_t BlankFreePrefix(std::string_view text) {
  size_t count = 0;
  for (; count + 8 <= text.size(); count += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + count, sizeof word);
    if (HasByte(word, ' ') || HasByte(word, '\r') || HasByte(word, '\n')) break;
  }
  while (count < text.size() && !IsBlank(text[count])) ++count;
  return count;
}

// Moves the characters of `data` from `at` on that are not blanks to the end of `block` until it
// holds `size` of them.
void TakeCharacters(std::string_view data, size_t& at, std::string& block, size_t size) {
  while (at < data.size() && block.size() < size) {
    const std::string_view rest = data.substr(at, size - block.size());
    const size_t run = BlankFreePrefix(rest);
    block.append(rest.data(), run);
    at += run;
    if (run < rest.size()) ++at;  // the blank that ended the run
  }
}

}  // namespace

void DecodePrintData(std::string_view data, const std::function<void(std::string_view)>& write) {
  // The data-URL header ends at the first ",": blanks are never commas, so it is the same with
  // or without them.
  const size_t comma = data.find(',');
  if (comma != std::string_view::npos) data.remove_prefix(comma + 1);
  std::string block;
  block.reserve(kBlockChars + 2);
  std::string bytes;
  size_t at = 0;
  size_t first = 0;  // the text's characters decoded before the block
  while (true) {
    block.clear();
    TakeCharacters(data, at, block, kBlockChars);
    // The text's last two characters (its padding) always end the last block: a block with no
    // more than two after it takes them.
    std::string rest;
    size_t after = at;
    TakeCharacters(data, after, rest, 3);
    const bool last = rest.size() < 3;
    if (last) {
      block += rest;
      at = data.size();
    }
    Base64DecodeBlock(block, last, first, bytes);
    write(bytes);
    if (last) return;
    first += block.size();
  }
}

uint32_t DrawTempNumber() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, kTempNameRange - 1)(engine);
}

std::string WriteNewTempFile(const std::string& folder, const std::string& file_type,
                             const FileContent& content, const TempNameDraw& draw) {
  for (int attempt = 0; attempt < kMaxNameDraws; ++attempt) {
    const std::string path = folder + std::to_string(draw()) + "_Temp." + file_type;
    const FileResult created = CreateNewFile(path, content);
    switch (created.status) {
      case FileResult::Status::kOk:
        return path;
      case FileResult::Status::kExists:
        continue;
      case FileResult::Status::kIoFailed:
        throw Exception("Não foi possível gravar o arquivo " + path + ": " + created.error);
      default:
        throw Exception("Não foi possível criar o arquivo " + path + ": " + created.error);
    }
  }
  throw Exception("Nenhum nome livre para o arquivo temporário em " + folder);
}

}  // namespace kestrom
