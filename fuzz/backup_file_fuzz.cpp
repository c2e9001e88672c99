// Reads any bytes as a backup file, as the pending-response recovery does at start-up, into the
// responses of the CliSiTef and of the file-exchange managers: an unreadable file must be
// EBackupIlegivel, never a crash, and the content read must survive being written as a backup
// and read again unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "clisitef/file_exchange/zu_clisitef_resp_txt.h"
#include "clisitef/zu_clisitef_backup.h"
#include "clisitef/zu_clisitef_resp_clisitef.h"
#include "split_input.h"

namespace {

// One file for the whole run, in $TMPDIR (else /tmp). libFuzzer may end the process without
// running exit handlers, so the file stays there: scripts/test points TMPDIR at a folder of the
// fuzz build that it empties.
const std::string& ArquivoDoFuzz() {
  static const std::string nome = [] {
    const char* pasta = std::getenv("TMPDIR");
    std::string modelo = std::string(pasta != nullptr ? pasta : "/tmp") + "/backup_fuzz_XXXXXX";
    const int fd = ::mkstemp(modelo.data());
    if (fd < 0) kestrom::fuzz::Fail("no temporary file");
    ::close(fd);
    return modelo;
  }();
  return nome;
}

void Escreve(const std::string& bytes) {
  std::ofstream(ArquivoDoFuzz(), std::ios::binary | std::ios::trunc) << bytes;
}

void LeComo(kestrom::TZuCliSiTefResp& resp, const std::string& bytes) {
  Escreve(bytes);
  try {
    kestrom::LerArquivoBackup(resp, ArquivoDoFuzz());
  } catch (const kestrom::EBackupIlegivel&) {
    return;
  }
  resp.TransacaoAprovada();
  const std::vector<kestrom::AnsiString> lido = resp.Conteudo().Conteudo();
  resp.Conteudo().GravarArquivo(ArquivoDoFuzz(), false);
  kestrom::LerArquivoBackup(resp, ArquivoDoFuzz());
  if (resp.Conteudo().Conteudo() != lido) kestrom::fuzz::Fail("backup changed on a round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  kestrom::TZuCliSiTefRespCliSiTef clisitef;
  LeComo(clisitef, bytes);
  kestrom::TZuCliSiTefRespTXT troca_de_arquivos;
  LeComo(troca_de_arquivos, bytes);
  return 0;
}
