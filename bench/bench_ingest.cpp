// Throughput of each step a received message goes through after its frames: the UTF-8 check,
// the JSON reader and the Base64 decoder (whole, and a print document's block by block), at
// 1 KiB, 1 MiB and 16 MiB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "controller/print_document.h"
#include "net/base64.h"
#include "net/json_reader.h"
#include "net/utf8.h"
#include "service/message_text.h"

namespace kestrom {
namespace {

// Printable ASCII of `size` bytes, with an "ã" every 4 KiB: text as a client sends it, mostly
// ASCII with some accented letters.
std::string Text(size_t size) {
  std::string text(size, 'a');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('0' + i % 64);
  for (size_t i = 4096; i + 2 <= size; i += 4096) text.replace(i, 2, "\xC3\xA3");
  return text;
}

// A message of `size` bytes whose bulk is one long string, as a "/print" request carries its
// document.
std::string JsonMessage(size_t size) {
  const std::string head = R"({"route":"/print","type":"print","data":")";
  const std::string tail = R"("})";
  return head + Base64Encode(std::string((size - head.size() - tail.size()) / 4 * 3, 'x')) + tail;
}

void SetBytes(benchmark::State& state, size_t size) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_RepairUtf8(benchmark::State& state) {
  const std::string text = Text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string copy = text;
    std::string repaired = RepairUtf8(std::move(copy));
    benchmark::DoNotOptimize(repaired);
  }
  SetBytes(state, text.size());
}

void BM_IsValidUtf8(benchmark::State& state) {
  const std::string text = Text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(IsValidUtf8(text));
  SetBytes(state, text.size());
}

void BM_ParseJson(benchmark::State& state) {
  const std::string text = JsonMessage(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto value = ParseJson(text);
    benchmark::DoNotOptimize(value);
  }
  SetBytes(state, text.size());
}

// As the router parses a message: in place, in a text of its own. The copy that gives each
// iteration its own text is timed with it, as the service's reads fill a fresh text per message.
void BM_ParseJsonInPlace(benchmark::State& state) {
  const std::string text = JsonMessage(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string copy = text;
    auto value = ParseJson(std::move(copy));
    benchmark::DoNotOptimize(value);
  }
  SetBytes(state, text.size());
}

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = Base64Encode(Text(static_cast<size_t>(state.range(0)) / 4 * 3));
  for (auto _ : state) {
    std::string bytes = Base64Decode(text);
    benchmark::DoNotOptimize(bytes);
  }
  SetBytes(state, text.size());
}

// A print request's document as it goes to its file: blanks and the data-URL header taken out
// and the Base64 decoded a block at a time (the file's writes are not timed).
void BM_DecodePrintData(benchmark::State& state) {
  const std::string text = Base64Encode(Text(static_cast<size_t>(state.range(0)) / 4 * 3));
  for (auto _ : state) {
    size_t decoded = 0;
    DecodePrintData(text, [&](std::string_view block) { decoded += block.size(); });
    benchmark::DoNotOptimize(decoded);
  }
  SetBytes(state, text.size());
}

#define KESTROM_SIZES Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20)
BENCHMARK(BM_RepairUtf8)->KESTROM_SIZES;
BENCHMARK(BM_IsValidUtf8)->KESTROM_SIZES;
BENCHMARK(BM_ParseJson)->KESTROM_SIZES;
BENCHMARK(BM_ParseJsonInPlace)->KESTROM_SIZES;
BENCHMARK(BM_Base64Decode)->KESTROM_SIZES;
BENCHMARK(BM_DecodePrintData)->KESTROM_SIZES;

}  // namespace
}  // namespace kestrom

BENCHMARK_MAIN();
