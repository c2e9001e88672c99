// Backup files of approved responses and the bounded retrying with which pending responses are
// settled.
//
// Every approved response gets a backup file in the component's backup folder, named
// "ZuCliSiTef_" + manager name + "_" + three digits + ".tef", holding its key/value content,
// so that a crash between approval and confirmation is settled at the next start.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_resp.h"

namespace kestrom {

class TZuCliSiTef;
class TZuCliSiTefClass;

// The component that owns `Tef`. Every manager is created by a TZuCliSiTef; another owner
// throws EZuCliSiTefErro.
TZuCliSiTef& Coordenador(const TZuCliSiTefClass& Tef);

// Numbers a backup file name can carry: 001 to 999.
inline constexpr int kMaiorNumeroBackup = 999;

// PathBackup + "/ZuCliSiTef_" + NomeGP + "_" + Numero in three digits + ".tef".
std::string NomeArquivoBackup(const std::string& PathBackup, const std::string& NomeGP, int Numero);

// Full paths of the backup files of manager `NomeGP` in `PathBackup` (the names that match
// "ZuCliSiTef_" + NomeGP + "_*.tef"), in name order. A folder that cannot be read gives none.
std::vector<std::string> ListarArquivosBackup(const std::string& PathBackup,
                                              const std::string& NomeGP);

// A backup file that cannot be read, or that is not whole: empty, cut in the middle of a line
// (every line of a backup ends with a line break) or without the operation header. Settling it
// is not retried: it is kept for a person to look at.
class EBackupIlegivel : public EZuCliSiTefArquivo {
 public:
  using EZuCliSiTefArquivo::EZuCliSiTefArquivo;
};

// Reads the backup file `Arquivo` into `Resp` (Resp.LeArquivo). Throws EBackupIlegivel with the
// cause when the file cannot be read or is not whole; `Resp` is then cleared.
void LerArquivoBackup(TZuCliSiTefResp& Resp, const std::string& Arquivo);

// Attempts at settling one pending response before it is left for the next run.
inline constexpr int kTentativasPorResposta = 3;

// Runs `Passo` until it returns without an exception, at most kTentativasPorResposta times.
// Returns nothing on success, or the message of the last failure. EBackupIlegivel is not
// retried: it leaves at once.
template <typename Passo>
std::optional<std::string> ComTentativas(Passo&& passo) {
  std::string erro;
  for (int tentativa = 0; tentativa < kTentativasPorResposta; ++tentativa) {
    try {
      passo();
      return std::nullopt;
    } catch (const EBackupIlegivel&) {
      throw;
    } catch (const std::exception& falha) {
      erro = falha.what();
    }
  }
  return erro;
}

}  // namespace kestrom
