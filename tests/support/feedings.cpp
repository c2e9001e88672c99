/*
 * Builds the feedings in order: the whole input, one two-piece split per chosen point, then one
 * piece per byte. The set keeps the split points sorted and unique. An empty input yields only
 * "whole" and an empty byte-by-byte feeding.
 */
#include "support/feedings.h"

#include <set>

namespace kestrom::test {

std::vector<Feeding> Feedings(std::string_view input) {
  std::vector<Feeding> feedings;
  feedings.push_back({"whole", {input}});
  std::set<size_t> points;
  const size_t n = input.size();
  if (n <= 4096) {
    for (size_t i = 1; i < n; ++i) points.insert(i);
  } else {
    for (size_t i = 1; i <= 64; ++i) {
      points.insert(i);
      points.insert(n - i);
    }
    // For example, n = 10000 and i = 128 gives the point 5000. Values of i run from 1 to 255.
    for (size_t i = 1; i < 256; ++i) points.insert(n * i / 256);
  }
  for (const size_t at : points) {
    feedings.push_back({"split at " + std::to_string(at), {input.substr(0, at), input.substr(at)}});
  }
  Feeding bytes{"byte by byte", {}};
  for (size_t i = 0; i < n; ++i) bytes.pieces.push_back(input.substr(i, 1));
  feedings.push_back(std::move(bytes));
  return feedings;
}

}  // namespace kestrom::test
