// The simulator's journal: one JSON object per entry-point call, appended as one UTF-8 line to
// the file named by the environment variable CLISITEF_SIM_JOURNAL (no journal when unset).
#pragma once

#include <cstdint>
#include <string>

namespace kestrom::sim {

// Builds one journal line; keys appear in the order they are added, "fn" first.
// Any thread may write entries; one lock serialises the appends.
class JournalEntry {
 public:
  explicit JournalEntry(const char* fn);

  // A code page 1252 text, written as UTF-8; a null pointer is written as null.
  JournalEntry& Text(const char* key, const char* ansi);
  JournalEntry& Number(const char* key, int64_t value);

  // Appends the line to the journal file, when one is named. A file that cannot be opened is
  // reported on standard error and the call goes on.
  void Write() const;

 private:
  std::string line_;  // the object so far, without its closing brace
};

}  // namespace kestrom::sim
