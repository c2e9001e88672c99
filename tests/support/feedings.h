// The ways a test feeds an I/O-free decoder the same input: whole, split in two at every byte,
// and byte by byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrom::test {

struct Feeding {
  std::string name;  // "whole", "split at 17", "byte by byte": for failure messages
  std::vector<std::string_view> pieces;
};

// Every way of feeding `input` (the views point into it). Inputs longer than 4 KiB are split at
// the first and last 64 bytes and at 256 more points spread evenly, so a large input does not make
// the test quadratic.
std::vector<Feeding> Feedings(std::string_view input);

}  // namespace kestrom::test
