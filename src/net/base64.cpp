#include "net/base64.h"

#include <array>

#include "platform/types.h"

namespace kestrom {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr int kNotInAlphabet = -1;

// Maps each byte to its six-bit value in `alphabet`, or kNotInAlphabet.
constexpr std::array<int, 256> MakeDecodeTable(const char* alphabet) {
  std::array<int, 256> table{};
  table.fill(kNotInAlphabet);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  return table;
}

constexpr std::array<int, 256> kStandardTable = MakeDecodeTable(kStandard);
constexpr std::array<int, 256> kUrlTable = MakeDecodeTable(kUrl);

std::string Encode(std::string_view bytes, const char* alphabet, bool pad) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    text += alphabet[group >> 18];
    text += alphabet[(group >> 12) & 63];
    text += alphabet[(group >> 6) & 63];
    text += alphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += alphabet[group >> 18];
    text += alphabet[(group >> 12) & 63];
    if (rest == 2) text += alphabet[(group >> 6) & 63];
    if (pad) text.append(3 - rest, '=');
  }
  return text;
}

// Decodes `text`, the characters of a Base64 text from its character `first` (counted from 0, a
// multiple of four) on, into `bytes`. `last`: the text ends with them, and its padding (when
// `padded`) and length are checked; else `text` is whole groups of four, without padding. Error
// texts count positions in the whole text.
void Decode(std::string_view text, const std::array<int, 256>& table, bool padded, bool last,
            size_t first, std::string& bytes) {
  size_t length = text.size();
  if (padded && last) {
    while (length > 0 && text.size() - length < 2 && text[length - 1] == '=') --length;
  }
  bytes.resize(length / 4 * 3 + 2);
  char* const out = bytes.data();
  size_t written = 0;
  // Whole groups of four characters at a time, into three bytes.
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const int a = table[static_cast<unsigned char>(text[i])];
    const int b = table[static_cast<unsigned char>(text[i + 1])];
    const int c = table[static_cast<unsigned char>(text[i + 2])];
    const int d = table[static_cast<unsigned char>(text[i + 3])];
    if ((a | b | c | d) < 0) break;  // the loop below names the character
    const uint32_t group = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
    out[written++] = static_cast<char>(group >> 16);
    out[written++] = static_cast<char>((group >> 8) & 0xFF);
    out[written++] = static_cast<char>(group & 0xFF);
  }
  // The last characters, and a group with a character outside the alphabet, one at a time.
  uint32_t bits = 0;
  int bit_count = 0;
  for (; i < length; ++i) {
    const int value = table[static_cast<unsigned char>(text[i])];
    if (value == kNotInAlphabet) {
      throw Exception("Caractere inválido na posição " + std::to_string(first + i + 1) +
                      " do texto Base64.");
    }
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out[written++] = static_cast<char>((bits >> bit_count) & 0xFF);
    }
  }
  if (last && (length % 4 == 1 || (length != text.size() && text.size() % 4 != 0))) {
    throw Exception("Tamanho inválido do texto Base64.");
  }
  bytes.resize(written);
}

std::string Decode(std::string_view text, const std::array<int, 256>& table, bool padded) {
  std::string bytes;
  Decode(text, table, padded, true, 0, bytes);
  return bytes;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) { return Encode(bytes, kStandard, true); }

std::string Base64Decode(std::string_view text) { return Decode(text, kStandardTable, true); }

void Base64DecodeBlock(std::string_view text, bool last, size_t first, std::string& bytes) {
  Decode(text, kStandardTable, true, last, first, bytes);
}

std::string Base64UrlEncode(std::string_view bytes) { return Encode(bytes, kUrl, false); }

std::string Base64UrlDecode(std::string_view text) { return Decode(text, kUrlTable, false); }

}  // namespace kestrom
