// The payment component on the test host (simulator library, scripted callbacks, journal), with
// helpers that build approved responses, write backup files and read back what the host was
// asked to do.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clisitef/file_exchange/zu_clisitef_resp_txt.h"
#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_resp_clisitef.h"
#include "platform/cp1252.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "support/clisitef_test_host.h"
#include "support/reais.h"
#include "support/test_system.h"

namespace kestrom::pendentes_test {

using test::CliSiTefTestHost;
using test::HostCall;
using test::JournalEntry;
using test::Reais;

inline std::string LerArquivo(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An approved CliSiTef response as the command loop leaves it: the request lines (899-100 to
// 899-103), the NSU (133) and the receipt copies (121, 122; lines joined by line feeds).
struct Aprovacao {
  std::string header = "CRT";
  std::string documento = "36000";
  int64_t centavos = 5000;
  std::string nsu = "000123";
  std::string via1 = "VIA CLIENTE\nVALOR 50,00";
  std::string via2 = "VIA ESTABELECIMENTO\nVALOR 50,00";
  bool cnf_enviado = false;
  std::string indice_fpg = "";
  int32_t ordem_pagamento = 0;
  // The request's fiscal date and time (899-104, 899-105); empty: the key is not written, as in
  // backups older than these keys.
  std::string data_fiscal = "";
  std::string hora_fiscal = "";
};

inline void Preencher(TZuCliSiTefRespCliSiTef& resp, const Aprovacao& a) {
  resp.Clear();
  resp.Conteudo().GravaInformacao(899, 100, a.header);
  resp.Conteudo().GravaInformacao(899, 101, a.documento);
  resp.Conteudo().GravaInformacao(899, 102, a.documento);
  resp.Conteudo().GravaInformacao(899, 103, std::to_string(a.centavos));
  if (!a.data_fiscal.empty()) resp.Conteudo().GravaInformacao(899, 104, a.data_fiscal);
  if (!a.hora_fiscal.empty()) resp.Conteudo().GravaInformacao(899, 105, a.hora_fiscal);
  resp.GravaInformacao(133, Utf8ToAnsi(a.nsu));
  if (!a.via1.empty()) resp.GravaInformacao(121, Utf8ToAnsi(a.via1));
  if (!a.via2.empty()) resp.GravaInformacao(122, Utf8ToAnsi(a.via2));
  resp.ConteudoToProperty();
  resp.SetCNFEnviado(a.cnf_enviado);
  resp.SetIndiceFPG_ECF(a.indice_fpg);
  resp.SetOrdemPagamento(a.ordem_pagamento);
  resp.SetTipoGP(TZuCliSiTefTipo::gpCliSiTef);
}

inline std::unique_ptr<TZuCliSiTefRespCliSiTef> NovaAprovacao(const Aprovacao& a) {
  auto resp = std::make_unique<TZuCliSiTefRespCliSiTef>();
  Preencher(*resp, a);
  return resp;
}

// A clock that moves `passo_ms` forward at every reading, so that waits measured in seconds end
// after a few readings.
class RelogioQueAnda : public Clock {
 public:
  explicit RelogioQueAnda(int64_t passo_ms) : passo_ms_(passo_ms) {}
  TDateTime Now() const override {
    std::lock_guard lock(mutex_);
    agora_ = agora_.AddMilliseconds(passo_ms_);
    return agora_;
  }

 private:
  const int64_t passo_ms_;
  mutable std::mutex mutex_;
  mutable TDateTime agora_ = TDateTime::FromParts(2025, 3, 14, 10, 0, 0);
};

class PendentesTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(host_.BackupDir()); }
  void TearDown() override { SetClock(nullptr); }

  TZuCliSiTef& zu() { return host_.Zu(); }
  TZuCliSiTefRespostasPendentes& pendentes() { return host_.Zu().RespostasPendentes(); }
  TZuCliSiTefRespCliSiTef& RespDoGP() {
    return dynamic_cast<TZuCliSiTefRespCliSiTef&>(host_.Tef().Resp());
  }

  // The name the component gives backup file `numero`: the folder and the file joined with the
  // system's path delimiter.
  std::string Backup(int numero) const {
    char nome[40];
    std::snprintf(nome, sizeof nome, "ZuCliSiTef_CliSiTef_%03d.tef", numero);
    return host_.BackupDir() + kPathDelimiter + nome;
  }
  // Writes `a` as backup file `numero`, as CopiarResposta would.
  void GravarBackup(int numero, const Aprovacao& a) const {
    NovaAprovacao(a)->Conteudo().GravarArquivo(Backup(numero), true);
  }
  // Appends `a` to the pending list with its backup file `numero` (0: none).
  void Pendente(const Aprovacao& a, int numero = 0) {
    auto resp = NovaAprovacao(a);
    if (numero > 0) {
      resp->Conteudo().GravarArquivo(Backup(numero), true);
      resp->SetArqBackup(Backup(numero));
    }
    pendentes().Add(std::move(resp));
  }
  std::vector<std::string> Backups() const {
    std::vector<std::string> nomes;
    for (const auto& entrada : std::filesystem::directory_iterator(host_.BackupDir())) {
      nomes.push_back(entrada.path().filename().string());
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  }

  // The printer-related calls and messages in order, one text each: "ECF opeAbreGerencial",
  // "Via trGerencial 1", "Vinculado <COO> <indice> <valor>", "Msg opmDestaqueVia Destaque a 1ª
  // Via", "Impressao", "Confirmadas <n>", "Canceladas <n>", "AntesCancelar".
  std::vector<std::string> Roteiro() const {
    std::vector<std::string> roteiro;
    for (const HostCall& c : host_.calls) {
      if (c.callback == "OnComandaECF") {
        roteiro.push_back("ECF " + c.operation);
      } else if (c.callback == "OnComandaECFImprimeVia") {
        roteiro.push_back("Via " + c.operation + " " + std::to_string(c.field));
      } else if (c.callback == "OnComandaECFAbreVinculado") {
        roteiro.push_back("Vinculado " + c.text + " " + c.entry + " " +
                          std::to_string(c.value.Raw() / 100));
      } else if (c.callback == "OnExibeMsg") {
        roteiro.push_back("Msg " + c.operation + " " + c.text);
      } else if (c.callback == "OnComandaImpressao") {
        roteiro.push_back("Impressao");
      } else if (c.callback == "OnDepoisConfirmarTransacoes") {
        roteiro.push_back("Confirmadas " + std::to_string(c.responses.size()));
      } else if (c.callback == "OnDepoisCancelarTransacoes") {
        roteiro.push_back("Canceladas " + std::to_string(c.responses.size()));
      } else if (c.callback == "OnAntesCancelarTransacao") {
        roteiro.push_back("AntesCancelar");
      }
    }
    return roteiro;
  }

  // What the library was told: "confirm <flag> <document>" per finalisation, followed by
  // " <date> <time>" with `com_data`.
  std::vector<std::string> Finalizacoes(bool com_data = false) const {
    std::vector<std::string> ditas;
    for (const JournalEntry& e : host_.Journal("FinalizaTransacaoSiTefInterativo")) {
      ditas.push_back(
          "confirm " + e["confirm"] + " " + e["document"] +
          (com_data ? std::string(" ").append(e["date"]).append(" ").append(e["time"]) : ""));
    }
    return ditas;
  }

  CliSiTefTestHost host_{test::kSimulatorDllDir};
};

}  // namespace kestrom::pendentes_test
