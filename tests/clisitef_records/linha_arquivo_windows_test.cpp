// A failed write of a backup file carries the Windows system's text for its cause.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "clisitef/zu_clisitef_arquivo.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_records/pasta_temporaria.h"
#include "platform/windows/system_error.h"

namespace kestrom {
namespace {

TEST(TZuCliSiTefArquivo, AWriteIntoAMissingFolderFailsWithItsCause) {
  PastaTemporaria pasta;
  TZuCliSiTefArquivo arquivo;
  arquivo.GravaInformacao(1, 0, "x");
  const std::string nome = pasta / "falta/arquivo.tef";
  try {
    arquivo.GravarArquivo(nome, true);
    FAIL() << "a missing folder must fail";
  } catch (const EZuCliSiTefArquivo& e) {
    const std::string mensagem = e.what();
    EXPECT_EQ(mensagem.rfind("Erro ao gravar o arquivo:\r\n" + nome + "\r\n", 0), 0u) << mensagem;
    EXPECT_NE(mensagem.find(SystemErrorText(ERROR_PATH_NOT_FOUND)), std::string::npos) << mensagem;
  }
}

}  // namespace
}  // namespace kestrom
