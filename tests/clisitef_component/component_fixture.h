// A payment component wired like the host wires it, a private folder, and the CliSiTef
// simulator scripted through its scenario file and observed through its journal.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_clisitef.h"
#include "support/test_system.h"

namespace kestrom::component_test {

// Folders handed to SetPathDLL: the simulator library, and a variant in which the tests find no
// VerificaPresencaPinPad entry point.
inline const std::string kSimDir = KESTROM_BINARY_DIR "/dll";
inline const std::string kNoPinPadDir = KESTROM_BINARY_DIR "/sim-variants/nopinpad";

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own folder holding the journal, scenario, log and backup folder, and a
// TZuCliSiTef whose callbacks record messages and answer every other request with fixed values.
class ComponentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The suite and test names give each test its own folder; '/' from parameterized names would
    // otherwise make a subfolder.
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    // The process id keeps concurrent runs apart; removing first clears anything an earlier run
    // left behind.
    dir_ = ::testing::TempDir() + "clisitef_component_" + std::to_string(getpid()) + "_" + name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    journal_ = dir_ + "/journal.jsonl";
    // The simulator writes one JSON line per call to the file named here, which Journal reads
    // back.
    test::SetEnv("CLISITEF_SIM_JOURNAL", journal_);
    // Default scenario: configuration succeeds and a PIN pad is present (pinpad 1 maps to
    // ppConectado in the presence test).
    Scenario(R"({"configure_result": 0, "pinpad": 1})");

    zu_.SetPathBackup(dir_ + "/TEF");
    zu_.SetArqLOG(dir_ + "/tef.log");
    // Records each message in order and answers it with resposta_msg_, which a test may change
    // before the call.
    zu_.OnExibeMsg = [this](TZuCliSiTefOperacaoMensagem operacao, const std::string& mensagem,
                            TModalResult& resultado) {
      mensagens_.emplace_back(operacao, mensagem);
      resultado = resposta_msg_;
    };
    // The ECF and print callbacks set retorno to 1 without doing anything else.
    zu_.OnComandaECF = [](TZuCliSiTefOperacaoECF, TZuCliSiTefResp&, int32_t& retorno) {
      retorno = 1;
    };
    zu_.OnComandaImpressao = [](int32_t& retorno, TZuCliSiTefResp&, bool) { retorno = 1; };
    zu_.OnComandaECFAbreVinculado = [](const std::string&, const std::string&, Currency,
                                       int32_t& retorno) { retorno = 1; };
    zu_.OnComandaECFImprimeVia = [](TZuCliSiTefTipoRelatorio, int32_t,
                                    const std::vector<std::string>&,
                                    int32_t& retorno) { retorno = 1; };
    zu_.OnInfoECF = [this](TZuCliSiTefInfoECF, std::string& retorno) { retorno = info_ecf_; };
  }

  void TearDown() override {
    // Unset so that no later test inherits this test's journal and scenario paths.
    test::UnsetEnv("CLISITEF_SIM_JOURNAL");
    test::UnsetEnv("CLISITEF_SIM_SCENARIO");
    std::error_code ignorado;
    std::filesystem::remove_all(dir_, ignorado);
  }

  // Makes `json` the simulator's scenario; it is read at the next configuration.
  void Scenario(const std::string& json) {
    const std::string path = dir_ + "/scenario.json";
    // trunc replaces any earlier scenario; since the simulator reads it only when configured, a
    // change takes effect at the next Inicializar.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << json;
    test::SetEnv("CLISITEF_SIM_SCENARIO", path);
  }

  // The journal entries of the calls to `fn`, in call order.
  std::vector<rapidjson::Document> Journal(const std::string& fn) const {
    std::vector<rapidjson::Document> calls;
    // A missing journal reads as empty, giving no entries.
    std::istringstream lines(ReadFile(journal_));
    for (std::string line; std::getline(lines, line);) {
      rapidjson::Document entry;
      entry.Parse(line.c_str());
      // Lines that fail to parse are skipped.
      if (!entry.HasParseError() && entry["fn"].GetString() == fn) {
        calls.push_back(std::move(entry));
      }
    }
    return calls;
  }

  std::string dir_;
  std::string journal_;
  TZuCliSiTef zu_;
  // Every message the component showed, with its operation, in order.
  std::vector<std::pair<TZuCliSiTefOperacaoMensagem, std::string>> mensagens_;
  // Answer given to every shown message; mrOk unless a test changes it.
  TModalResult resposta_msg_ = mrOk;
  std::string info_ecf_ = "L";
};

}  // namespace kestrom::component_test
