#include "clisitef/zu_clisitef_backup.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_class.h"

namespace kestrom {
namespace {

constexpr char kPrefixoBackup[] = "ZuCliSiTef_";
constexpr char kExtensaoBackup[] = ".tef";

bool TerminaCom(const std::string& texto, const std::string& fim) {
  return texto.size() >= fim.size() &&
         texto.compare(texto.size() - fim.size(), fim.size(), fim) == 0;
}

}  // namespace

TZuCliSiTef& Coordenador(const TZuCliSiTefClass& Tef) {
  auto* zu = dynamic_cast<TZuCliSiTef*>(&Tef.Componente());
  if (zu == nullptr) throw EZuCliSiTefErro("TZuCliSiTefClass deve ser criado por TZuCliSiTef");
  return *zu;
}

std::string NomeArquivoBackup(const std::string& PathBackup, const std::string& NomeGP,
                              int Numero) {
  char numero[8];
  std::snprintf(numero, sizeof numero, "%03d", Numero);
  return PathBackup + "/" + kPrefixoBackup + NomeGP + "_" + numero + kExtensaoBackup;
}

std::vector<std::string> ListarArquivosBackup(const std::string& PathBackup,
                                              const std::string& NomeGP) {
  const std::string prefixo = std::string(kPrefixoBackup) + NomeGP + "_";
  std::vector<std::string> nomes;
  const std::unique_ptr<DIR, int (*)(DIR*)> pasta(::opendir(PathBackup.c_str()), ::closedir);
  if (pasta == nullptr) return nomes;
  while (const dirent* entrada = ::readdir(pasta.get())) {
    const std::string nome = entrada->d_name;
    if (nome.size() >= prefixo.size() + std::char_traits<char>::length(kExtensaoBackup) &&
        nome.compare(0, prefixo.size(), prefixo) == 0 && TerminaCom(nome, kExtensaoBackup)) {
      nomes.push_back(nome);
    }
  }
  std::sort(nomes.begin(), nomes.end());
  std::vector<std::string> arquivos;
  arquivos.reserve(nomes.size());
  for (const std::string& nome : nomes) arquivos.push_back(PathBackup + "/" + nome);
  return arquivos;
}

void LerArquivoBackup(TZuCliSiTefResp& Resp, const std::string& Arquivo) {
  std::ifstream entrada(Arquivo, std::ios::binary);
  const std::string bruto((std::istreambuf_iterator<char>(entrada)),
                          std::istreambuf_iterator<char>());
  try {
    Resp.LeArquivo(Arquivo);
  } catch (const EZuCliSiTefArquivo& falha) {
    throw EBackupIlegivel(falha.what());
  }
  const char* defeito = nullptr;
  if (bruto.empty()) {
    defeito = "arquivo vazio";
  } else if (bruto.back() != '\n' && bruto.back() != '\r') {
    defeito = "última linha incompleta";
  } else if (Resp.Header().empty()) {
    defeito = "sem o cabeçalho da operação";
  }
  if (defeito != nullptr) {
    Resp.Clear();
    throw EBackupIlegivel(std::string(defeito) + ": " + Arquivo);
  }
}

}  // namespace kestrom
