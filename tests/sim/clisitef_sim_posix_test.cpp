// The simulator's ELF file: what it exports.
#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <string>

#include "platform/file_version.h"
#include "sim/sim_library.h"

namespace kestrom::sim_test {
namespace {

// Runs nm on the built library and reads its defined dynamic symbols, one per output line; the set
// must equal the entry points plus the version symbol.
TEST(SimLibraryFile, ExportsOnlyTheEntryPointsAndCarriesItsVersion) {
  FILE* nm = popen(("nm -D --defined-only " + kLibraryPath).c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, nm) != nullptr) {
    std::string text = line;
    // Keeps the text after the last space, without the newline: for "0000000000001234 T Foo\n" the
    // length is the index of the last 'o' minus the space's index, 3.
    names.insert(text.substr(text.rfind(' ') + 1, text.find_last_not_of('\n') - text.rfind(' ')));
  }
  ASSERT_EQ(pclose(nm), 0);
  std::set<std::string> expected = kEntryPointNames;
  expected.insert("kestrom_file_version");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(ReadFileVersion(kLibraryPath), KESTROM_FILE_VERSION);
}

}  // namespace
}  // namespace kestrom::sim_test
