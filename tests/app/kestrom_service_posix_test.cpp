// What a start does to the permissions of files written by earlier runs, as POSIX modes show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/kestrom_service_fixture.h"
#include "platform/ini_file.h"

namespace kestrom {
namespace {

// Four starts in a row, each with a new service object on the same folder and INI. The log file is
// shared across all of them, so the counts checked after each step accumulate.
TEST_F(KestromServiceTest, EachStartWarnsOfTheBuiltInTokenKeyAndMakesEarlierFilesPrivate) {
  namespace fs = std::filesystem;
  const std::string warning =
      "Aviso: sitef/token_key n\xe3o definida: os tokens de sess\xe3o e do backend usam a chave "
      "embutida, que \xe9 p\xfa"
      "blica. Defina token_key em " +
      ini_ + " com a chave combinada com o backend.";
  // Made before the service restricted what it writes: open to everyone.
  const fs::perms everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  // `before` is the loose mode set before the first start, and `after` is what every start must
  // leave.
  const struct {
    std::string path;
    fs::perms before;
    fs::perms after;
  } earlier[] = {
      {ini_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
       fs::perms::owner_read | fs::perms::owner_write},
      {base_ + "Log", everyone, fs::perms::owner_all},
      {base_ + "TEF", everyone, fs::perms::owner_all},
  };
  fs::create_directories(base_ + "Log");
  fs::create_directories(base_ + "TEF");
  // The loose modes are applied once, before the loop, so only the first start finds them.
  for (const auto& item : earlier) fs::permissions(item.path, item.before);
  struct Step {
    const char* name;
    const char* token_key;  // written to the INI before the start; null: none
    size_t warnings;        // warning lines in the log after the start
  };
  // The warnings column is cumulative. Two starts without a key give 1 and then 2. An empty key
  // still warns, giving 3. A key of its own adds no warning, so the count stays 3.
  const Step steps[] = {
      {"first start without a key", nullptr, 1},
      {"next start without a key", nullptr, 2},
      {"an empty key", "", 3},
      {"a key of its own", "k3y-0f-th1s-st0re", 3},
  };
  for (const Step& step : steps) {
    // A written key stays in the INI. The empty key from the third step is overwritten by the own
    // key in the fourth.
    if (step.token_key != nullptr) {
      IniFile(ini_).WriteString("sitef", "token_key", step.token_key);
    }
    TKestromSiTefService service(base_, ini_);
    bool started = true;
    service.ServiceStart(started);
    bool stopped = true;
    service.ServiceStop(stopped);
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), warning)), step.warnings)
        << step.name << "\n"
        << Log();
    for (const auto& item : earlier) {
      char mode[8];
      // Formats the earlier mode as four octal digits, for example owner read/write plus group
      // read gives "0640", in the form the service's log line uses.
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(item.before));
      const std::string tightened =
          "Permiss\xf5"
          "es de " +
          item.path + " restritas ao usu\xe1rio do servi\xe7o (eram " + mode + ").";
      // Exactly one such line is expected across all four starts. Only the first start found the
      // loose modes; later starts find them already restricted and log nothing more.
      EXPECT_EQ(std::count(lines.begin(), lines.end(), tightened), 1)
          << step.name << ": " << item.path << "\n"
          << Log();
      EXPECT_EQ(fs::status(item.path).permissions(), item.after) << step.name << ": " << item.path;
    }
  }
}

}  // namespace
}  // namespace kestrom
