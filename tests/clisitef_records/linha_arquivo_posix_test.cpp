// Failed writes of a backup file and the POSIX system's text for their cause: a missing folder,
// and a write that fails half-way, made to fail with the process's file-size limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "clisitef/zu_clisitef_arquivo.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_records/pasta_temporaria.h"

namespace kestrom {
namespace {

// Limits the size of any file this process writes, so a write fails half-way (EFBIG), as a
// full disk would make it fail; restores the limit at the end.
class LimiteDeTamanho {
 public:
  explicit LimiteDeTamanho(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &antigo_);
    sinal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit novo = antigo_;
    novo.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &novo);
  }
  ~LimiteDeTamanho() {
    ::setrlimit(RLIMIT_FSIZE, &antigo_);
    ::signal(SIGXFSZ, sinal_);
  }

 private:
  rlimit antigo_{};
  sighandler_t sinal_;
};

TEST(TZuCliSiTefArquivo, AWriteFailingHalfWayLeavesTheOldWholeFileAndNoPartialOne) {
  PastaTemporaria pasta;
  const std::string nome = pasta / "backup.tef";
  TZuCliSiTefArquivo antigo;
  antigo.GravaInformacao(899, 100, "CRT");
  antigo.GravarArquivo(nome, true);

  TZuCliSiTefArquivo novo;
  for (int i = 0; i < 100; ++i) novo.GravaInformacao(121, i, "linha de comprovante");
  for (const bool flush : {true, false}) {
    LimiteDeTamanho limite(64);
    try {
      novo.GravarArquivo(nome, flush);
      ADD_FAILURE() << "a write beyond the size limit must fail";
    } catch (const EZuCliSiTefArquivo& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Erro ao gravar o arquivo:\r\n" + nome + "\r\n", 0), 0u)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("File too large"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(LeTudo(nome), "899-100 = CRT\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pasta.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "the temporary file is removed";
}

TEST(TZuCliSiTefArquivo, AWriteIntoAMissingFolderFailsWithItsCause) {
  PastaTemporaria pasta;
  TZuCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(1, 0, "x");
  try {
    arquivo.GravarArquivo(pasta / "falta/arquivo.tef", true);
    FAIL() << "a missing folder must fail";
  } catch (const EZuCliSiTefArquivo& e) {
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace kestrom
