/*
 * Names, lists and reads the backup files of responses. NomeArquivoBackup builds the path for one
 * number, ListarArquivosBackup finds a manager's files in name order, and LerArquivoBackup loads
 * one into a response, rejecting it when it is not whole. Coordenador gets the owning component
 * back from a manager.
 */
#include "clisitef/zu_clisitef_backup.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_class.h"
#include "platform/files.h"
#include "platform/paths.h"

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
  // dynamic_cast on a pointer yields null instead of throwing when the component is another type.
  auto* zu = dynamic_cast<TZuCliSiTef*>(&Tef.Componente());
  if (zu == nullptr) throw EZuCliSiTefErro("TZuCliSiTefClass deve ser criado por TZuCliSiTef");
  return *zu;
}

std::string NomeArquivoBackup(const std::string& PathBackup, const std::string& NomeGP,
                              int Numero) {
  char numero[8];
  // Pads to three digits, 7 giving "007", so within 1 to 999 name order equals number order.
  std::snprintf(numero, sizeof numero, "%03d", Numero);
  return PathBackup + kPathDelimiter + kPrefixoBackup + NomeGP + "_" + numero + kExtensaoBackup;
}

std::vector<std::string> ListarArquivosBackup(const std::string& PathBackup,
                                              const std::string& NomeGP) {
  const std::string prefixo = std::string(kPrefixoBackup) + NomeGP + "_";
  std::vector<std::string> nomes;
  std::error_code erro;
  // A missing or unreadable folder lists nothing.
  for (std::filesystem::directory_iterator pasta(FilePath(PathBackup), erro), fim;
       !erro && pasta != fim; pasta.increment(erro)) {
    const std::string nome = PathText(pasta->path().filename());
    if (nome.size() >= prefixo.size() + std::char_traits<char>::length(kExtensaoBackup) &&
        nome.compare(0, prefixo.size(), prefixo) == 0 && TerminaCom(nome, kExtensaoBackup)) {
      nomes.push_back(nome);
    }
  }
  std::sort(nomes.begin(), nomes.end());
  std::vector<std::string> arquivos;
  arquivos.reserve(nomes.size());
  for (const std::string& nome : nomes) arquivos.push_back(PathBackup + kPathDelimiter + nome);
  return arquivos;
}

void LerArquivoBackup(TZuCliSiTefResp& Resp, const std::string& Arquivo) {
  std::ifstream entrada(FilePath(Arquivo), std::ios::binary);
  // Read apart from LeArquivo because the parsed, re-sorted lines no longer show whether the file
  // ended with a line break.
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
    // Cleared so a rejected file leaves no partial content in Resp.
    Resp.Clear();
    throw EBackupIlegivel(std::string(defeito) + ": " + Arquivo);
  }
}

}  // namespace kestrom
