// Helpers shared by the fuzz targets: how an input is cut into the pieces a reader is fed, and
// how a broken property stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace kestrom::fuzz {

// Stops the run with `what` on standard error, so libFuzzer records the input as a crash.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::abort();
}

// `bytes` cut into consecutive pieces whose sizes cycle through 1 to 7 starting at `seed`, so
// one input is read both whole and split at many different points.
inline std::vector<std::string_view> Pieces(std::string_view bytes, uint8_t seed) {
  std::vector<std::string_view> pieces;
  size_t size = seed % 7 + 1;
  for (size_t at = 0; at < bytes.size(); at += size, size = size % 7 + 1) {
    pieces.push_back(bytes.substr(at, size));
  }
  return pieces;
}

// Reads the input after its first byte with `read` twice, whole and then in the pieces that the
// first byte chooses, and stops the run with `what` when the two outcomes differ. `read` takes
// a std::vector<std::string_view> of pieces and gives a value comparable with ==.
template <typename Read>
void SameWholeAndSplit(const uint8_t* data, size_t size, Read read, const char* what) {
  if (size == 0) return;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!(read(std::vector<std::string_view>{bytes}) == read(Pieces(bytes, data[0])))) Fail(what);
}

}  // namespace kestrom::fuzz
