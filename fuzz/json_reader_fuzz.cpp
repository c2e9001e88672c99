// Parses any bytes as JSON: the reader must not fail or throw, and what it reads must survive
// being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/json_reader.h"
#include "net/json_writer.h"
#include "split_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<kestrom::JsonValue> value = kestrom::ParseJson(text);
  if (!value) return 0;
  const std::string written = kestrom::WriteJson(*value);
  const std::optional<kestrom::JsonValue> again = kestrom::ParseJson(written);
  if (!again) kestrom::fuzz::Fail("written JSON does not parse");
  if (kestrom::WriteJson(*again) != written) kestrom::fuzz::Fail("JSON changed on a round trip");
  return 0;
}
