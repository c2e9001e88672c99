/*
 * Builds one journal line as JSON text piece by piece. The constructor opens the object with "fn",
 * Text and Number append members, and Write adds the closing brace. Write then appends the line,
 * under one process-wide mutex, to the file the environment variable names, opening and closing
 * the file for each entry.
 */
#include "journal.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/cp1252.h"
#include "sim_platform.h"

namespace kestrom::sim {
namespace {

constexpr char kJournalVariable[] = "CLISITEF_SIM_JOURNAL";

// rapidjson's writer quotes and escapes the text, so the result includes its surrounding quotes.
std::string JsonString(const std::string& utf8) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

JournalEntry::JournalEntry(const char* fn) : line_("{\"fn\":" + JsonString(fn)) {}

JournalEntry& JournalEntry::Text(const char* key, const char* ansi) {
  line_.append(",")
      .append(JsonString(key))
      .append(":")
      .append(ansi == nullptr ? "null" : JsonString(AnsiToUtf8(ansi)));
  return *this;
}

JournalEntry& JournalEntry::Number(const char* key, int64_t value) {
  line_.append(",").append(JsonString(key)).append(":").append(std::to_string(value));
  return *this;
}

void JournalEntry::Write() const {
  // The variable is read on every Write, so setting or clearing it affects the next entry.
  const std::string path = Environment(kJournalVariable);
  if (path.empty()) return;
  static std::mutex mutex;
  const std::string line = line_ + "}\n";
  // The line is built before the lock, so threads wait only for the file append.
  std::lock_guard lock(mutex);
  FILE* file = OpenFile(path, "ab");
  if (file == nullptr) {
    std::fprintf(stderr, "CliSiTefSim: cannot open the journal %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return;
  }
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

}  // namespace kestrom::sim
