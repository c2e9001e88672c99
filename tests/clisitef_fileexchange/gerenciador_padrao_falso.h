// A standard manager program (Gerenciador Padrão) played by a thread: it takes each request
// file whole, removes it, records its content and answers with what the test's script gives
// for it, writing every answer file under another name first and renaming it, as the real
// program does.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clisitef/file_exchange/zu_clisitef_troca_arquivos.h"
#include "clisitef/zu_clisitef_arquivo.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/types.h"

namespace kestrom {

class GerenciadorPadraoFalso {
 public:
  struct Resposta {
    // The status file; nothing when the request is not acknowledged.
    std::optional<AnsiString> sts;
    // Response files, each written once the one before has been taken away.
    std::vector<AnsiString> respostas;
  };
  // Called on the program's thread with each request taken.
  using Roteiro = std::function<Resposta(TZuCliSiTefArquivo& Requisicao)>;

  // Watches `Pasta`/Req and answers in `Pasta`/Resp (both must exist) until destroyed.
  GerenciadorPadraoFalso(const std::string& Pasta, Roteiro roteiro)
      : req_(Pasta + "/" + kPastaReqTrocaArquivos + "/" + kArqReqTrocaArquivos),
        sts_(Pasta + "/" + kPastaRespTrocaArquivos + "/" + kArqSTSTrocaArquivos),
        resp_(Pasta + "/" + kPastaRespTrocaArquivos + "/" + kArqRespTrocaArquivos),
        roteiro_(std::move(roteiro)),
        thread_([this] { Executa(); }) {}
  ~GerenciadorPadraoFalso() {
    parar_ = true;
    thread_.join();
  }
  GerenciadorPadraoFalso(const GerenciadorPadraoFalso&) = delete;
  GerenciadorPadraoFalso& operator=(const GerenciadorPadraoFalso&) = delete;

  // The content of every request taken, in order.
  std::vector<AnsiString> Requisicoes() const {
    std::lock_guard<std::mutex> trava(lock_);
    return requisicoes_;
  }

 private:
  void Executa() {
    while (!parar_) {
      if (FileExists(req_)) Atende();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void Atende() {
    TZuCliSiTefArquivo requisicao;
    try {
      requisicao.LeArquivo(req_);
    } catch (const Exception&) {
      return;  // withdrawn by the manager meanwhile
    }
    ::unlink(req_.c_str());
    {
      std::lock_guard<std::mutex> trava(lock_);
      requisicoes_.push_back(requisicao.Texto());
    }
    const Resposta resposta = roteiro_(requisicao);
    if (resposta.sts) WriteFileCrashSafe(sts_, *resposta.sts, false);
    for (const AnsiString& conteudo : resposta.respostas) {
      while (FileExists(resp_)) {
        if (parar_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      WriteFileCrashSafe(resp_, conteudo, false);
    }
  }

  const std::string req_;
  const std::string sts_;
  const std::string resp_;
  const Roteiro roteiro_;
  std::atomic<bool> parar_{false};
  mutable std::mutex lock_;
  std::vector<AnsiString> requisicoes_;  // guarded by lock_
  std::thread thread_;                   // last: starts once everything above is built
};

}  // namespace kestrom
