// The payment component on the test host, with helpers to script one CliSiTef function and to
// read what the dialogue sent and which prompts it raised.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_clisitef.h"
#include "support/clisitef_test_host.h"
#include "support/reais.h"

namespace kestrom::dialogue_test {

using test::CliSiTefTestHost;
using test::HostCall;
using test::JournalEntry;
using test::Reais;

// What the host sent with one ContinuaFuncaoSiTefInterativo call: continue code and answer.
using Envio = std::pair<int, std::string>;

// The prompt callbacks of the dialogue, one text per call:
//   "OnExibeMsg <operation> <text>", "OnExibeMenu <title>: <option>|<option>",
//   "OnObtemCampo <operation> <field> <min>-<max> <title>", "OnObtemCheque <operation> <field>
//   <title>", "OnObterSenha <title>", "OnExibeQRCode <content>", "OnAguardaResp <file> <seconds>".
inline std::vector<std::string> Prompts(const std::vector<HostCall>& calls) {
  std::vector<std::string> prompts;
  for (const HostCall& c : calls) {
    if (c.callback == "OnExibeMsg") {
      prompts.push_back(c.callback + " " + c.operation + " " + c.text);
    } else if (c.callback == "OnExibeMenu") {
      std::string opcoes;
      for (const std::string& opcao : c.lines) opcoes += (opcoes.empty() ? "" : "|") + opcao;
      prompts.push_back(c.callback + " " + c.text + ": " + opcoes);
    } else if (c.callback == "OnObtemCampo") {
      prompts.push_back(c.callback + " " + c.operation + " " + std::to_string(c.field) + " " +
                        std::to_string(c.min) + "-" + std::to_string(c.max) + " " + c.text);
    } else if (c.callback == "OnObtemCheque") {
      prompts.push_back(c.callback + " " + c.operation + " " + std::to_string(c.field) + " " +
                        c.text);
    } else if (c.callback == "OnObterSenha" || c.callback == "OnExibeQRCode") {
      prompts.push_back(c.callback + " " + c.text);
    } else if (c.callback == "OnAguardaResp") {
      prompts.push_back(c.callback + " " + c.text + " " + std::to_string(c.field));
    }
  }
  return prompts;
}

class DialogoTest : public ::testing::Test {
 protected:
  // Every function code runs `passos` (a JSON array of simulator steps), then ends with
  // `final_status`; the library is initialised with it.
  void Dialogo(const std::string& passos, int final_status = 0) {
    host_.Scenario(R"({"functions": {"default": {"steps": )" + passos + R"(, "final_status": )" +
                   std::to_string(final_status) + "}}}");
    Inicializar();
  }
  // Every function code answers `start_status` at once.
  void InicioImediato(int start_status) {
    host_.Scenario(R"({"functions": {"default": {"start_status": )" + std::to_string(start_status) +
                   "}}}");
    Inicializar();
  }
  void Inicializar() {
    if (host_.Zu().Inicializado(TZuCliSiTefTipo::gpCliSiTef)) {
      host_.Reconfigurar();
    } else {
      host_.Inicializar();
    }
  }

  // The continue code and answer of every ContinuaFuncaoSiTefInterativo call after the first.
  std::vector<Envio> Enviados() const {
    std::vector<Envio> envios;
    const std::vector<JournalEntry> chamadas = host_.Journal("ContinuaFuncaoSiTefInterativo");
    for (size_t i = 1; i < chamadas.size(); ++i) {
      envios.emplace_back(static_cast<int>(chamadas[i].Int("continua")), chamadas[i]["answer"]);
    }
    return envios;
  }

  // The value the response holds for field `campo` (8-bit); a single blank when it has none.
  AnsiString Armazenado(int campo, int sequencia = 0) {
    return host_.Zu().Resp().LeInformacao(campo, sequencia).AsString();
  }

  bool ADM() { return host_.Zu().ADM(TZuCliSiTefTipo::gpCliSiTef); }
  bool CRT(double valor, const std::string& cartao = "", const std::string& vencimento = "",
           const std::string& cvv = "", const std::string& parcelas = "") {
    return host_.Zu().CRT(Reais(valor), "01", "", 0, cartao, vencimento, cvv, parcelas);
  }

  CliSiTefTestHost host_{test::kSimulatorDllDir};
};

}  // namespace kestrom::dialogue_test
