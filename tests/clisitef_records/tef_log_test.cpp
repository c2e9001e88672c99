/*
 * Checks the TEF log: each line is "-- DD/MM hh:mm:ss:mmm - text" ended by CR LF, GravaLogTEF
 * appends lines with the time of the clock that ComRelogio fixes, quietly skips paths it cannot
 * write, and keeps lines whole under concurrent writers. PrepareComponentLogPath builds a dated
 * path and creates its folders.
 */
#include "clisitef/tef_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clisitef/zu_clisitef_texto.h"
#include "clisitef_records/pasta_temporaria.h"
#include "clisitef_records/relogio_fixo.h"
#include "platform/paths.h"

namespace kestrom {
namespace {

TEST(LogTEF, LineCarriesDayMonthTimeAndMilliseconds) {
  EXPECT_EQ(FormataLinhaLogTEF(TDateTime::FromParts(2025, 3, 5, 14, 7, 9, 123),
                               "ConfirmarTransacoesPendentes"),
            "-- 05/03 14:07:09:123 - ConfirmarTransacoesPendentes\r\n");
  // Milliseconds are padded to three digits, 7 giving "007", and eight-bit text is written as it
  // is, not escaped.
  EXPECT_EQ(FormataLinhaLogTEF(TDateTime::FromParts(2025, 12, 31, 0, 0, 0, 7), "a\xe7\xe3o"),
            "-- 31/12 00:00:00:007 - a\xe7\xe3o\r\n");
}

TEST(LogTEF, AppendsLinesAndIgnoresAnEmptyOrUnusablePath) {
  PastaTemporaria pasta;
  ComRelogio relogio(TDateTime::FromParts(2025, 3, 5, 14, 7, 9, 123));
  const std::string arquivo = pasta / "TEF-05-03-2025.log";
  GravaLogTEF(arquivo, "primeira");
  GravaLogTEF(arquivo, "segunda");
  EXPECT_EQ(LeTudo(arquivo),
            "-- 05/03 14:07:09:123 - primeira\r\n-- 05/03 14:07:09:123 - segunda\r\n");
  // An empty path, a missing folder and a path naming a folder all write nothing and throw
  // nothing.
  EXPECT_NO_THROW(GravaLogTEF("", "nada"));
  EXPECT_NO_THROW(GravaLogTEF(pasta / "falta/TEF.log", "perdida"));
  EXPECT_NO_THROW(GravaLogTEF(pasta.path(), "uma pasta"));
}

TEST(LogTEF, LinesFromSeveralThreadsStayWhole) {
  PastaTemporaria pasta;
  const std::string arquivo = pasta / "TEF.log";
  constexpr int kThreads = 4, kLinhas = 200;
  const std::string texto(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kLinhas; ++i) GravaLogTEF(arquivo, texto);
    });
  }
  for (std::thread& t : threads) t.join();
  const std::vector<std::string> linhas = DivideLinhas(LeTudo(arquivo));
  ASSERT_EQ(linhas.size(), size_t{kThreads * kLinhas});
  for (const std::string& linha : linhas) {
    // The prefix "-- 05/03 14:07:09:123 - " is 24 characters long, so a line of exactly 24 plus
    // 300 shows no two writes interleaved.
    ASSERT_EQ(linha.size(), 24 + texto.size()) << linha;
    EXPECT_EQ(linha.substr(24), texto);
  }
}

TEST(LogTEF, ComponentLogPathMakesItsFoldersOrKeepsThePathWhenItCannot) {
  const std::string d(1, kPathDelimiter);
  PastaTemporaria pasta;
  const std::string base = pasta.path() + d;
  ComRelogio relogio(TDateTime::FromParts(2025, 3, 5, 14, 7, 9));
  // The path is base/Log/MM-YYYY/TEF-DD-MM-YYYY.log, and its folders are created on the way.
  EXPECT_EQ(PrepareComponentLogPath(base, Now()),
            base + "Log" + d + "03-2025" + d + "TEF-05-03-2025.log");
  EXPECT_TRUE(std::filesystem::is_directory(base + "Log/03-2025"));

  PastaTemporaria sem_pasta;
  // A file named Log blocks the folder, yet the same path is returned.
  GravaTudo(sem_pasta / "Log", "");
  EXPECT_EQ(PrepareComponentLogPath(sem_pasta.path() + d, Now()),
            sem_pasta.path() + d + "Log" + d + "03-2025" + d + "TEF-05-03-2025.log");
}

}  // namespace
}  // namespace kestrom
