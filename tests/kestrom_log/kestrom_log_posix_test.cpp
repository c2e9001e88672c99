// kestrom-log run on small log folders written as the service writes them (code page 1252,
// CR LF).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/run_shell.h"
#include "support/test_env.h"

namespace kestrom {
namespace {

#ifdef KESTROM_LOG_TOOL

class KestromLog : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("kestrom_log"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(dir_ + path).parent_path());
    std::ofstream(dir_ + path, std::ios::binary) << bytes;
  }

  test::Outcome Run(const std::string& arguments) {
    return test::RunShell(std::string("'") + KESTROM_LOG_TOOL + "' " + arguments);
  }

  std::string dir_;
};

// A service started on 04/03 that ran past midnight and was restarted on 05/03: the TEF lines of
// 05/03 are in both TEF files, the service lines in the day's file of the month named in
// Portuguese. Texts in code page 1252 come out in UTF-8; a text of several lines stays whole.
TEST_F(KestromLog, MergesTheDaysServiceAndTefLinesInTimeOrderInUtf8) {
  Write("Log/Mar\xC3\xA7o-2025/KestromSiTefService 05-03-2025.log",
        "[05/03/2025 00:00:05] Sess\xE3o iniciada: terminal AG000100, loja 00000000, operador "
        "Jo\xE3o.\r\n"
        "\r\n"
        "[05/03/2025 09:00:01] O servi\xE7o foi inciado.\r\n"
        "[05/03/2025 09:00:03] Opera\xE7\xE3o finalizada: venda 12, resultado aprovada.\r\n");
  Write("Log/03-2025/TEF-01-03-2025.log", "-- 05/03 00:00:01:000 - of an older start\r\n");
  Write("Log/03-2025/TEF-04-03-2025.log",
        "-- 04/03 23:59:59:999 - the day before\r\n"
        "-- 05/03 00:00:05:000 - ConfigurarIntSiTefInterativo\r\n"
        "-- 05/03 00:00:06:500 - Comprovante:\r\n"
        "LINHA \xC0 2\r\n");
  Write("Log/03-2025/TEF-05-03-2025.log",
        "-- 05/03 09:00:02:250 - ConfirmarTransacoesPendentes\r\n"
        "-- 05/03 09:00:03:000 - FinalizarFuncaoSiTefInterativo\r\n");

  const test::Outcome out = Run("--deployment '" + dir_ + "' --date 2025-03-05");
  EXPECT_EQ(out.status, 0) << out.output;
  EXPECT_EQ(out.output,
            "00:00:05     service  Sessão iniciada: terminal AG000100, loja 00000000, operador "
            "João.\n"
            "00:00:05.000 tef      ConfigurarIntSiTefInterativo\n"
            "00:00:06.500 tef      Comprovante:\n"
            "                      LINHA À 2\n"
            "09:00:01     service  O serviço foi inciado.\n"
            "09:00:02.250 tef      ConfirmarTransacoesPendentes\n"
            "09:00:03     service  Operação finalizada: venda 12, resultado aprovada.\n"
            "09:00:03.000 tef      FinalizarFuncaoSiTefInterativo\n");
}

TEST_F(KestromLog, MistakesAndEmptyDaysSayWhy) {
  std::filesystem::create_directories(dir_ + "empty");
  std::filesystem::create_directories(dir_ + "deployment/Log");
  // The latest start before 05/03/2025 was a year earlier: its lines of 05/03 are 2024's.
  Write("deployment/Log/03-2024/TEF-04-03-2024.log", "-- 05/03 10:00:00:000 - a year before\r\n");
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"--deployment '" + dir_ + "missing'", 2,
       "the deployment folder " + dir_ + "missing does not exist"},
      {"--deployment '" + dir_ + "empty'", 2, "has no Log folder"},
      {"--deployment '" + dir_ + "deployment' --date 2025-02-29", 2, "--date needs a day"},
      {"--deployment '" + dir_ + "deployment' --date 2025-03-05", 1, "no log line on 2025-03-05"},
      {"--frob", 2, "unknown argument --frob"},
  };
  for (const Case& c : cases) {
    const test::Outcome out = Run(c.arguments);
    EXPECT_EQ(out.status, c.status) << c.arguments << "\n" << out.output;
    EXPECT_NE(out.output.find(c.message), std::string::npos) << c.arguments << "\n" << out.output;
  }
}

#else

TEST(KestromLog, NeedsTheTool) { GTEST_SKIP() << "kestrom-log is not part of this build"; }

#endif

}  // namespace
}  // namespace kestrom
