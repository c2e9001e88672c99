// scripts/deployment-config, run as scripts/deploy runs it, on a temporary deployment folder: a new
// deployment gets its own token key, the demo page's origin and the callback CA, and is private to
// its user; an existing configuration is never changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "net/base64.h"
#include "platform/ini_file.h"
#include "run_shell.h"
#include "service_test_util.h"

namespace kestrom::test {
namespace {

// Each test gets a fresh temporary deployment folder that already holds the four folders and
// placeholder server key and certificate files. The INI does not exist until the script writes it,
// or until a test writes its own.
class DeploymentConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"Certificado", "dll", "Log", "TEF"}) {
      std::filesystem::create_directories(dest_ + folder);
    }
    WriteWholeFile(dest_ + "Certificado/server_key.pem", "key");
    WriteWholeFile(dest_ + "Certificado/server_cert.pem", "certificate");
  }

  // `environment` goes in front of the command as shell variable assignments, and `options` goes
  // between the script and the folder. Both are pasted unquoted, so they must already be valid
  // shell words. KESTROM_SOURCE_DIR joins the surrounding literals at compile time.
  Outcome Run(const std::string& environment = "", const std::string& options = "") {
    return RunShell(environment + " '" KESTROM_SOURCE_DIR "/scripts/deployment-config' " + options +
                    " '" + dest_ + "'");
  }

  // The "<missing>" default tells an absent key apart from a key with an empty value.
  std::string Read(const std::string& key) const {
    return IniFile(ini_).ReadString("sitef", key, "<missing>");
  }

  // Masking with 0777 keeps only the user, group and other permission bits and drops the file-type
  // bits, so a result compares directly with 0600 or 0700.
  static unsigned Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }

  const ScopedTempDir dir_;
  const std::string dest_ = dir_.path + "deployment/";
  const std::string ini_ = dest_ + "SvcKestromSiTef.ini";
};

TEST_F(DeploymentConfigTest, ANewDeploymentGetsItsOwnKeyTheDemoOriginAndPrivateModes) {
  const Outcome outcome = Run("KESTROM_DEMO_PORT=9090");
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(Read("server_port"), "8443");
  const std::string key = Read("token_key");
  // 32 bytes form 11 groups of 3 (the last group is short), and 11 groups × 4 characters = 44
  // Base64 characters, one of them '=' padding.
  EXPECT_EQ(key.size(), 44u) << key;
  EXPECT_EQ(Base64Decode(key).size(), 32u) << key;
  EXPECT_EQ(Read("allowed_origins"), "https://localhost:9090");
  EXPECT_EQ(Read("callback_ca_file"), dest_ + "Certificado/ca_cert.pem");

  EXPECT_EQ(Mode(ini_), 0600u);
  EXPECT_EQ(Mode(dest_ + "Certificado/server_key.pem"), 0600u);
  for (const char* folder : {"", "Certificado", "dll", "Log", "TEF"}) {
    EXPECT_EQ(Mode(dest_ + folder), 0700u) << folder;
  }

  // Another deployment gets another key; a second run keeps the configuration as it is.
  const std::string first = ReadWholeFile(ini_);
  // With only the INI removed, the folder looks like a new deployment again, so the next run
  // writes a fresh configuration.
  std::filesystem::remove(ini_);
  ASSERT_EQ(Run().status, 0);
  EXPECT_NE(Read("token_key"), key);
  EXPECT_EQ(Read("allowed_origins"), "https://localhost:8080") << "the demo's default port";
  WriteWholeFile(ini_, first);
  // Loosening the mode to 0644 lets the checks below show that the rerun restores 0600 while
  // leaving the content byte for byte.
  std::filesystem::permissions(ini_, std::filesystem::perms(0644));
  const Outcome again = Run();
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(again.output, "");
  EXPECT_EQ(ReadWholeFile(ini_), first);
  EXPECT_EQ(Mode(ini_), 0600u);
}

TEST_F(DeploymentConfigTest, AnOwnConfigurationIsKeptAndWhatItLacksIsNamed) {
  // The section and key names differ in case and spacing from what the script writes, and the line
  // ends are CR LF. The script must still recognise token_key here and must not rewrite the file.
  const std::string own = "[SITEF]\r\nServer_Port=9443\r\n TOKEN_KEY = mine\r\n";
  WriteWholeFile(ini_, own);
  const Outcome outcome = Run();
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(ReadWholeFile(ini_), own);
  // token_key is present under another spelling, so it must not be reported as lacking. The two
  // keys the file really lacks must be named.
  EXPECT_EQ(outcome.output.find("token_key"), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("has no allowed_origins"), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("has no callback_ca_file"), std::string::npos) << outcome.output;
}

TEST_F(DeploymentConfigTest, AWindowsDeploymentNamesNoPathOfThisMachine) {
  // The folder is copied to a till: the backend's certificate is checked by the system there.
  const Outcome outcome = Run("", "--windows");
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  // The key must be absent, not empty, so nothing from this machine's paths ends up in the file.
  EXPECT_EQ(Read("callback_ca_file"), "<missing>");
  EXPECT_EQ(Read("token_key").size(), 44u);
  EXPECT_EQ(Read("allowed_origins"), "https://localhost:8080");
  EXPECT_EQ(Mode(ini_), 0600u);

  // The second run finds every expected key present, so it prints nothing.
  const Outcome again = Run("", "--windows");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(again.output, "") << "nothing lacking";
}

}  // namespace
}  // namespace kestrom::test
