// "/version" end to end: the installed versions of the program and of the CliSiTef library, the
// newer-version rule and the update keys it records.
#include "controller/version_check.h"

#include <gtest/gtest.h>

#include "net/json_value.h"
#include "net/json_writer.h"
#include "session_server.h"
#include "support/test_system.h"

namespace kestrom::test {
namespace {

using VersionCheckTest = SessionServer;

// An empty version or download_url leaves that member out of the request instead of sending it
// empty.
std::string VersionRequest(const std::string& category, const std::string& version = "",
                           const std::string& download_url = "") {
  JsonValue request = JsonValue::Object();
  request.Add("route", "/version");
  request.Add("type", "version");
  request.Add("category", category);
  if (!version.empty()) request.Add("version", version);
  if (!download_url.empty()) request.Add("download_url", download_url);
  return WriteJson(request);
}

// Replies are compared as text, so members are added in the controller's order: type, category,
// version, updating.
std::string VersionReply(const std::string& category, const std::string& version, bool updating) {
  JsonValue reply = JsonValue::Object();
  reply.Add("type", "version");
  reply.Add("category", category);
  reply.Add("version", version);
  reply.Add("updating", updating);
  return WriteJson(reply);
}

// Up to four runs of digits are read, and anything else only separates them: "1..2 build 7.8.9"
// gives 1, 2, 7, 8 and ignores 9. Missing runs are 0. 65537 and 65536 become 1 and 0, and the run
// too long for 64 bits gives 65535.
TEST(ParseVersionTest, ReadsFourRunsOfDigitsKeepingTheirLow16Bits) {
  EXPECT_EQ(ParseVersion("1.2.3.4"), (FileVersionNumbers{1, 2, 3, 4}));
  EXPECT_EQ(ParseVersion(kVersionNotFound), (FileVersionNumbers{0, 0, 0, 0}));
  EXPECT_EQ(ParseVersion("v2.10"), (FileVersionNumbers{2, 10, 0, 0}));
  EXPECT_EQ(ParseVersion("1..2 build 7.8.9"), (FileVersionNumbers{1, 2, 7, 8}));
  EXPECT_EQ(ParseVersion("65537.65536.99999999999999999999.3"),
            (FileVersionNumbers{1, 0, 65535, 3}));
}

TEST_F(VersionCheckTest, AnAnnouncedVersionIsNewerWhenItsFirstIsNotLowerAndItsFourthHigher) {
  const std::string library = dir_ + "dll/CliSiTef32I.dll";
  const std::string program = dir_ + "SvcKestromSiTef";
  struct Case {
    const char* category;
    const char* installed;  // empty: the file has no version
    const char* announced;
    const char* reply_version;
    bool newer;
  };
  const Case cases[] = {
      {"clisitef_dll", "1.0.0.25", "1.0.0.26", "1.0.0.25", true},
      {"service_exe", "1.2.0.30", "2.0.0.5", "1.2.0.30", false},
      {"clisitef_dll", "1.0.0.25", "1.5.3.25", "1.0.0.25", false},
      {"service_exe", "2.0.0.1", "1.9.9.9", "2.0.0.1", false},
      {"service_exe", "3.0.0.1", "3.0.0.2", "3.0.0.1", true},
      {"clisitef_dll", "", "0.0.0.1", kVersionNotFound, true},
      {"service_exe", "", "9.9.9.0", kVersionNotFound, false},
  };
  for (const Case& c : cases) {
    const std::string file = std::string(c.category) == "service_exe" ? program : library;
    // An empty `installed` writes a file without version data, which the reply reports as
    // kVersionNotFound.
    if (*c.installed == '\0') {
      WriteFile(file, "no version here");
    } else {
      WriteVersionedFile(file, c.installed);
    }
    const std::string url = std::string("https://updates.example/") + c.announced;
    EXPECT_EQ(RepliesTo(VersionRequest(c.category, c.announced, url)),
              std::vector<std::string>{VersionReply(c.category, c.reply_version, c.newer)})
        << c.category << " " << c.installed << " -> " << c.announced;
    // A newer version records need_update 1 with the URL and version. Otherwise need_update
    // becomes 0 and the other two keys are written empty.
    EXPECT_EQ(ini_->ReadString("sitef", "need_update", "<none>"), c.newer ? "1" : "0");
    EXPECT_EQ(ini_->ReadString("sitef", "download_url", "<none>"), c.newer ? url : "");
    EXPECT_EQ(ini_->ReadString("sitef", "version", "<none>"), c.newer ? c.announced : "");
    EXPECT_TRUE(log_.Contains(c.newer ? std::string("Nova versão encontrada: ") + c.announced
                                      : std::string("Nenhuma versão nova encontrada, versão "
                                                    "atual: ") +
                                            c.reply_version));
  }
  EXPECT_TRUE(log_.Contains("Validando versão.."));
}

TEST_F(VersionCheckTest, TheInstalledSimulatorLibraryReportsItsBuildVersion) {
  // No version is announced, so the reply only reports the simulator's build version, with
  // updating false.
  EXPECT_EQ(RepliesTo(VersionRequest("clisitef_dll")),
            std::vector<std::string>{VersionReply("clisitef_dll", KESTROM_FILE_VERSION, false)});
  // No program file in the folder.
  EXPECT_EQ(RepliesTo(VersionRequest("service_exe")),
            std::vector<std::string>{VersionReply("service_exe", kVersionNotFound, false)});
}

TEST_F(VersionCheckTest, RefusalsAndRequestsThatRecordNothing) {
  WriteVersionedFile(dir_ + "SvcKestromSiTef", "1.0.0.25");
  struct Case {
    const char* name;
    std::string request;
    std::string reply;
  };
  // Category matching is case-sensitive. A version without download_url gets the normal reply but
  // records nothing. A missing category is reported with the "Erro ao verificar pinpad: " prefix.
  const Case cases[] = {
      {"category in other letter case", VersionRequest("CliSiTef_DLL", "1.0.0.26", "u"),
       Error("Categoria inválida. Valores permitidos [service_exe, clisitef_dll]")},
      {"version without download_url", VersionRequest("service_exe", "1.0.0.26"),
       VersionReply("service_exe", "1.0.0.25", false)},
      {"no category", R"({"route":"/version","type":"version"})",
       Error("Erro ao verificar pinpad: Campo category nao encontrado.")},
      {"another type", R"({"route":"/version","type":"versao","category":"service_exe"})",
       Error("Campo type diferente de version.")},
      {"no type", R"({"route":"/version","category":"service_exe"})",
       Error("Campo type nao encontrado.")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RepliesTo(c.request), std::vector<std::string>{c.reply}) << c.name;
  }
  // None of these requests may create the update keys in the INI file.
  for (const char* key : {"need_update", "download_url", "version"}) {
    EXPECT_FALSE(ini_->KeyExists("sitef", key)) << key;
  }
  EXPECT_FALSE(log_.Contains("Validando versão.."));
}

TEST_F(VersionCheckTest, AnnouncedValuesWithControlCharactersAreRefusedAndNothingIsWritten) {
  WriteVersionedFile(dir_ + "SvcKestromSiTef", "1.0.0.25");
  const std::string ini_path = dir_ + "SvcKestromSiTef.ini";
  // The INI file already holds keys, so any injected line or section would show up as a change
  // against `before`.
  WriteFile(ini_path, "[sitef]\ntoken_key=the-real-key\nneed_update=0\n");
  const std::string before = ReadFile(ini_path);
  struct Case {
    const char* name;
    std::string version;
    std::string download_url;
    std::string refusal;  // the reply's text after "Erro ao verificar pinpad: "
  };
  // The escape case announces a version that is not newer, which shows the values are checked
  // before the newer-version rule. The NUL value is built with an explicit length so the NUL stays
  // in it.
  const Case cases[] = {
      {"CR LF adding a key to download_url", "1.0.0.26",
       "https://x/u.zip\r\ntoken_key=attacker-key",
       "Valor inválido em download_url: contém um caractere de controle (0x0D)."},
      {"LF adding a section to version", "1.0.0.26\n[sitef]", "https://x/u.zip",
       "Valor inválido em version: contém um caractere de controle (0x0A)."},
      {"NUL in version", std::string("1.0.0.26\0x", 10), "https://x/u.zip",
       "Valor inválido em version: contém um caractere de controle (0x00)."},
      {"escape in download_url, version not newer", "1.0.0.1", "https://x/\x1b[2J",
       "Valor inválido em download_url: contém um caractere de controle (0x1B)."},
  };
  for (const Case& c : cases) {
    JsonValue request = JsonValue::Object();
    request.Add("route", "/version");
    request.Add("type", "version");
    request.Add("category", "service_exe");
    request.Add("version", c.version);
    request.Add("download_url", c.download_url);
    EXPECT_EQ(RepliesTo(WriteJson(request)),
              std::vector<std::string>{Error("Erro ao verificar pinpad: " + c.refusal)})
        << c.name;
    EXPECT_TRUE(log_.Contains("Versão anunciada recusada: " + c.refusal)) << c.name;
    // The whole INI file must stay unchanged after each refusal.
    EXPECT_EQ(ReadFile(ini_path), before) << c.name;
  }
  EXPECT_FALSE(log_.Contains("Validando versão.."));
}

}  // namespace
}  // namespace kestrom::test
