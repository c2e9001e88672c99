// scripts/local-certificates, run as the deployment runs it, on a temporary certificate folder:
// it makes a local CA only when every certificate file is missing and never replaces one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_shell.h"
#include "service_test_util.h"

namespace kestrom::test {
namespace {

// The three files the script manages; the second run pairs `made[i]` with `kFiles[i]`, so both
// loops must use this one order.
const std::vector<std::string> kFiles = {"server_cert.pem", "server_key.pem", "ca_cert.pem"};

class LocalCertificatesTest : public ::testing::Test {
 protected:
  Outcome Run() {
    // Both paths are single-quoted so a space in the source or temporary folder stays inside one
    // shell argument; the folder is passed with its trailing slash.
    return RunShell("'" KESTROM_SOURCE_DIR "/scripts/local-certificates' '" + certs_ + "'");
  }

  const ScopedTempDir dir_;
  // Declared after `dir_`, so `dir_.path` is already set when this is built. The subfolder is not
  // created here, so the first test also checks that the script makes it.
  const std::string certs_ = dir_.path + "Certificado/";
};

TEST_F(LocalCertificatesTest, AllMissingMakesALocalCaWhoseCertificateTheServerCarries) {
  const Outcome outcome = Run();
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  for (const std::string& file : kFiles) {
    EXPECT_NE(ReadWholeFile(certs_ + file), "<missing>") << file;
  }
  struct stat key {};
  ASSERT_EQ(stat((certs_ + "server_key.pem").c_str(), &key), 0);
  // The 0777 mask drops the file-type bits and leaves only the permissions: the key must be
  // readable and writable by its owner alone.
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  const Outcome verify = RunShell("openssl verify -CAfile '" + certs_ + "ca_cert.pem' '" + certs_ +
                                  "server_cert.pem'");
  EXPECT_EQ(verify.status, 0) << verify.output;

  // Run again with everything there: nothing changes.
  std::vector<std::string> made;
  for (const std::string& file : kFiles) made.push_back(ReadWholeFile(certs_ + file));
  const Outcome again = Run();
  EXPECT_EQ(again.status, 0) << again.output;
  // RunShell merges standard error into the output, so an empty string means the script printed
  // nothing on either stream.
  EXPECT_EQ(again.output, "");
  for (size_t i = 0; i < kFiles.size(); ++i) {
    EXPECT_EQ(ReadWholeFile(certs_ + kFiles[i]), made[i]) << kFiles[i];
  }
}

TEST_F(LocalCertificatesTest, SomeMissingStopsNamingThemAndKeepsWhatIsThere) {
  const struct {
    std::vector<std::string> present;
    std::string missing;  // as the message names them
  } rows[] = {
      {{"server_cert.pem", "server_key.pem"}, "ca_cert.pem"},
      {{"server_cert.pem", "ca_cert.pem"}, "server_key.pem"},
      {{"ca_cert.pem"}, "server_cert.pem server_key.pem"},
  };
  for (const auto& row : rows) {
    // Each row starts from an empty folder, because the rows share one fixture and one folder.
    std::filesystem::remove_all(certs_);
    std::filesystem::create_directories(certs_);
    for (const std::string& file : row.present) WriteWholeFile(certs_ + file, "own " + file);

    const Outcome outcome = Run();
    EXPECT_EQ(outcome.status, 1) << row.missing;
    // The missing files are named space-separated and followed by ';', e.g. "lacks server_cert.pem
    // server_key.pem;" for the third row.
    EXPECT_NE(outcome.output.find("lacks " + row.missing + ";"), std::string::npos)
        << outcome.output;
    for (const std::string& file : kFiles) {
      const bool present =
          std::find(row.present.begin(), row.present.end(), file) != row.present.end();
      // Present files must still hold their "own ..." text; absent ones must stay absent, with the
      // same "<missing>" result the first test treats as absence.
      EXPECT_EQ(ReadWholeFile(certs_ + file), present ? "own " + file : "<missing>")
          << row.missing << ": " << file;
    }
  }
}

}  // namespace
}  // namespace kestrom::test
