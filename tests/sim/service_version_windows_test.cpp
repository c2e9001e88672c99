// The VERSIONINFO resource of the service's executable, which the version route reports.
#include <gtest/gtest.h>

#include "platform/file_version.h"

namespace kestrom::sim_test {
namespace {

TEST(ServiceFileVersion, TheExecutableCarriesTheProjectsVersion) {
  EXPECT_EQ(ReadFileVersion(KESTROM_BINARY_DIR "/SvcKestromSiTef.exe"), KESTROM_FILE_VERSION);
}

}  // namespace
}  // namespace kestrom::sim_test
