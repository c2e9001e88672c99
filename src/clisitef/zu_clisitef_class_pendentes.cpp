// Pending transactions in the manager base class: the payment value check, the backup file of
// an approved response, undoing every backed-up response and the start-up recovery of backups
// left by a crash.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_backup.h"
#include "clisitef/zu_clisitef_class.h"
#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef/zu_clisitef_formata.h"
#include "platform/cp1252.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace kestrom {
namespace {

// What the manager's log says of a backup file it leaves on disk.
std::string BackupMantido(const std::string& Operacao, const std::string& Arquivo,
                          const std::string& Causa) {
  return " " + Operacao + ": arquivo de backup mantido para análise: " + Arquivo + " (" + Causa +
         ")";
}

std::string Desistencia(const std::string& Operacao, const std::string& Arquivo,
                        const std::string& Erro) {
  return " " + Operacao + ": desistência após " + std::to_string(kTentativasPorResposta) +
         " tentativas, arquivo de backup mantido: " + Arquivo + " (" + Erro + ")";
}

// True when `Desfeita` and `Resp` are the same transaction, so that a second backup of it is
// only deleted.
bool MesmaTransacao(const TZuCliSiTefResp& Desfeita, const TZuCliSiTefResp& Resp,
                    TZuCliSiTefTipo TipoGP) {
  if (Desfeita.IdentificadaPelaRede() || TipoGP == TZuCliSiTefTipo::gpVeSPague) {
    return Desfeita.Rede() == Resp.Rede() && Desfeita.NSU() == Resp.NSU() &&
           Desfeita.Finalizacao() == Resp.Finalizacao() &&
           Desfeita.ValorTotal() == Resp.ValorTotal();
  }
  return Desfeita.DocumentoVinculado() == Resp.DocumentoVinculado();
}

}  // namespace

void TZuCliSiTefClass::VerificarValorPagamento(Currency Valor) {
  TZuCliSiTef& zu = Coordenador(*this);
  TZuCliSiTefRespostasPendentes& pendentes = zu.RespostasPendentes();
  const Currency valor = ArredondaCentavos(Valor);
  if (valor <= Currency()) throw Exception(kValorInvalido);
  pendentes.SetSaldoAPagar(valor);
  const Currency troco_maximo = zu.TrocoMaximo();
  if (troco_maximo > Currency() && valor > pendentes.SaldoRestante() + troco_maximo) {
    throw Exception("Operação TEF permite Troco Máximo de R$ " + FormataValor(zu.TrocoMaximo()));
  }
  if (zu.MultiplosCartoes() && zu.NumeroMaximoCartoes() > 0 &&
      pendentes.Count() >= zu.NumeroMaximoCartoes()) {
    throw Exception("Multiplos Cartões Limitado a " + std::to_string(zu.NumeroMaximoCartoes()) +
                    " operações.");
  }
}

std::string TZuCliSiTefClass::CopiarResposta() {
  TZuCliSiTef& zu = Coordenador(*this);
  TZuCliSiTefResp& resp = zu.Resp();
  const std::string& pasta = zu.PathBackup();
  std::string arquivo;
  for (int numero = 1; numero <= kMaiorNumeroBackup && arquivo.empty(); ++numero) {
    const std::string candidato = NomeArquivoBackup(pasta, fName, numero);
    if (!FileExists(candidato)) arquivo = candidato;
  }
  if (arquivo.empty()) {
    // The name has room for three digits only: refuse rather than overwrite a pending backup.
    throw EZuCliSiTefArquivo(
        "Não há nome livre para o backup da transação: " + NomeArquivoBackup(pasta, fName, 1) +
        " a " + NomeArquivoBackup(pasta, fName, kMaiorNumeroBackup) + " já existem");
  }
  GravaLog(Utf8ToAnsi(fName + " CopiarResposta: " + resp.Header() + " - " +
                      std::to_string(resp.ID()) + " Arq: " + arquivo));
  resp.Conteudo().GravarArquivo(arquivo, true);
  resp.SetArqBackup(arquivo);
  return Trim(arquivo);
}

void TZuCliSiTefClass::CancelarTransacoesPendentesClass() {
  static const std::string kOperacao = "CancelarTransacoesPendentesClass";
  TZuCliSiTef& zu = Coordenador(*this);
  GravaLog(Utf8ToAnsi(fName + " " + kOperacao + " "));

  // Cancellations, administrative operations and responses not yet confirmed come first. A
  // file that cannot be read is left out and kept.
  struct Entrada {
    std::string arquivo;
    bool primeiro;
  };
  std::vector<Entrada> entradas;
  for (const std::string& arquivo : ListarArquivosBackup(zu.PathBackup(), fName)) {
    try {
      LerArquivoBackup(*fpResp, arquivo);
    } catch (const EBackupIlegivel& falha) {
      GravaLog(Utf8ToAnsi(fName + BackupMantido(kOperacao, arquivo, falha.what())));
      continue;
    }
    const std::string& header = fpResp->Header();
    entradas.push_back(
        {arquivo, (!header.empty() && std::string("CNC,ADM").find(header) != std::string::npos) ||
                      !fpResp->CNFEnviado()});
  }
  for (size_t i = 0, c = entradas.empty() ? 0 : entradas.size() - 1; i < c;) {
    if (entradas[c].primeiro) {
      const Entrada movida = entradas[c];
      entradas.erase(entradas.begin() + static_cast<std::ptrdiff_t>(c));
      entradas.insert(entradas.begin() + static_cast<std::ptrdiff_t>(i), movida);
      ++i;
    } else {
      --c;
    }
  }
  std::vector<std::string> arquivos;
  for (const Entrada& entrada : entradas) arquivos.push_back(entrada.arquivo);
  if (const std::string deixada = RespostaDeixada(); !deixada.empty() && FileExists(deixada)) {
    arquivos.push_back(deixada);
  }

  std::vector<std::unique_ptr<TZuCliSiTefResp>> desfeitas;
  for (const std::string& arquivo : arquivos) {
    try {
      const std::optional<std::string> erro = ComTentativas([&] {
        if (!FileExists(arquivo)) return;
        LerArquivoBackup(*fpResp, arquivo);
        const bool ja_desfeita = std::any_of(
            desfeitas.begin(), desfeitas.end(),
            [&](const auto& desfeita) { return MesmaTransacao(*desfeita, *fpResp, fpTipo); });
        if (ja_desfeita) {
          ApagarArquivo(arquivo);
          return;
        }
        std::unique_ptr<TZuCliSiTefResp> copia = CopiaDaResposta(*fpResp);
        if (zu.OnAntesCancelarTransacao) {
          try {
            zu.OnAntesCancelarTransacao(*copia);
          } catch (const std::exception&) {
            // The host's bookkeeping does not stop the undo.
          }
        }
        if (!fpResp->CNFEnviado() || fpResp->Header() == "CHQ") {
          NCN();
        } else if (!CNC()) {
          throw EZuCliSiTefErro("CNC nao efetuado");
        }
        ApagarArquivo(arquivo);
        desfeitas.push_back(std::move(copia));
      });
      if (erro) GravaLog(Utf8ToAnsi(fName + Desistencia(kOperacao, arquivo, *erro)));
    } catch (const EBackupIlegivel& falha) {
      GravaLog(Utf8ToAnsi(fName + BackupMantido(kOperacao, arquivo, falha.what())));
    }
  }

  if (fpTipo == TZuCliSiTefTipo::gpTefAuttar && !desfeitas.empty()) {
    zu.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmOK,
                  "Transação TEF não Efetuada Reter o Cupom Fiscal!");
  }
}

bool TZuCliSiTefClass::ConfirmarBackupRecuperado() { return false; }

void TZuCliSiTefClass::RecuperarRespostasBackup() {
  static const std::string kOperacao = "RecuperarRespostasBackup";
  TZuCliSiTef& zu = Coordenador(*this);
  TZuCliSiTefRespostasPendentes& pendentes = zu.RespostasPendentes();
  pendentes.Clear();
  const std::vector<std::string> arquivos = ListarArquivosBackup(zu.PathBackup(), fName);
  std::string nsus;
  std::string documentos;
  const bool encontrou = !arquivos.empty();
  zu.SetTransacaoConfirmada(encontrou);

  for (const std::string& arquivo : arquivos) {
    try {
      const std::optional<std::string> erro = ComTentativas([&] {
        if (!FileExists(arquivo)) return;
        LerArquivoBackup(*fpResp, arquivo);
        // A crash before the file is deleted confirms it again at the next start, with the
        // same document, date and time, which the library takes as the same transaction.
        if (!fpResp->CNFEnviado() && ConfirmarBackupRecuperado()) fpResp->SetCNFEnviado(true);
        // With TransacaoConfirmada set this neither asks for printing nor calls the library.
        CNF();
        std::unique_ptr<TZuCliSiTefResp> copia = CopiaDaResposta(*fpResp);
        copia->SetPendente(true);
        pendentes.Add(std::move(copia));
        if (const std::string nsu = Trim(fpResp->NSU()); !nsu.empty()) nsus += nsu + "\r\n";
        if (const std::string documento = Trim(fpResp->DocumentoVinculado()); !documento.empty()) {
          documentos += documento + "\r\n";
        }
        try {
          ApagarArquivo(arquivo);
        } catch (const EZuCliSiTefArquivo&) {
          // Already taken up; a file that stays is found again at the next start.
        }
      });
      if (erro) GravaLog(Utf8ToAnsi(fName + Desistencia(kOperacao, arquivo, *erro)));
    } catch (const EBackupIlegivel& falha) {
      GravaLog(Utf8ToAnsi(fName + BackupMantido(kOperacao, arquivo, falha.what())));
    }
  }

  if (zu.OnDepoisConfirmarTransacoes && pendentes.Count() > 0) {
    try {
      zu.OnDepoisConfirmarTransacoes(pendentes);
    } catch (...) {
      pendentes.Clear();
      throw;
    }
  }
  pendentes.Clear();

  if (encontrou) {
    zu.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmOK,
                  "Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\nNSU: " + nsus +
                      "\r\nNº Documento: " + documentos +
                      "\r\n(Para Cielo utilizar os 6 últimos dígitos.)");
  }
}

}  // namespace kestrom
