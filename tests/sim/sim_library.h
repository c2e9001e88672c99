// Loads the built CliSiTef simulator through the platform's dynamic loader and drives it the way
// a host does: plain export names, the library's calling convention.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "support/test_system.h"

namespace kestrom::sim_test {

inline const std::string kLibraryPath = KESTROM_BINARY_DIR "/dll/CliSiTef32I.dll";
inline const std::string kNoPinPadLibraryPath =
    KESTROM_BINARY_DIR "/sim-variants/nopinpad/CliSiTef32I.dll";

// The names of CliSiTef's entry points, which the library exports.
inline const std::set<std::string> kEntryPointNames = {"ConfiguraIntSiTefInterativoEx",
                                                       "IniciaFuncaoSiTefInterativo",
                                                       "ContinuaFuncaoSiTefInterativo",
                                                       "FinalizaTransacaoSiTefInterativo",
                                                       "EscreveMensagemPermanentePinPad",
                                                       "ObtemQuantidadeTransacoesPendentes",
                                                       "VerificaPresencaPinPad",
                                                       "LeTrilha3",
                                                       "LeCartaoDiretoEx",
                                                       "LeCartaoSeguro",
                                                       "LeCartaoDiretoSeguro"};

// What one ContinuaFuncaoSiTefInterativo call gave back.
struct Reply {
  int32_t status = 0;
  int32_t cmd = 0;
  int32_t field = 0;
  int16_t min = 0;
  int16_t max = 0;
  std::string text;
};

// The entry points of one loaded copy of the library. Each copy (each file path) keeps its own
// state for the life of the process.
class SimLibrary {
 public:
  explicit SimLibrary(const std::string& path) : library_(path) {
    Resolve(configure, "ConfiguraIntSiTefInterativoEx");
    Resolve(start, "IniciaFuncaoSiTefInterativo");
    Resolve(continue_, "ContinuaFuncaoSiTefInterativo");
    Resolve(finalize, "FinalizaTransacaoSiTefInterativo");
    Resolve(pinpad_message, "EscreveMensagemPermanentePinPad");
    Resolve(pending, "ObtemQuantidadeTransacoesPendentes");
    Resolve(pinpad, "VerificaPresencaPinPad");
    Resolve(track3, "LeTrilha3");
    Resolve(read_card, "LeCartaoDiretoEx");
  }

  // The main library, loaded once for the whole test program.
  static SimLibrary& Main() {
    static SimLibrary library(kLibraryPath);
    return library;
  }

  int32_t Configure() { return configure("127.0.0.1", "00000000", "SE000001", 0, "[];"); }

  int32_t Start(int32_t function, const std::string& value = "12,50",
                const std::string& document = "1234", const std::string& date = "20250310",
                const std::string& time = "143015", const std::string& op = "Caixa 1") {
    return start(function, value.c_str(), document.c_str(), date.c_str(), time.c_str(), op.c_str(),
                 "");
  }

  // One call with the host's continue code and answer, through a buffer of CliSiTef's size.
  Reply Next(int32_t continua = 0, const std::string& answer = "") {
    std::vector<char> buffer(20001, '\0');
    answer.copy(buffer.data(), answer.size());
    Reply r;
    r.status = continue_(&r.cmd, &r.field, &r.min, &r.max, buffer.data(),
                         static_cast<int32_t>(buffer.size()), continua);
    r.text = buffer.data();
    return r;
  }

  int32_t(KESTROM_STDCALL* configure)(const char*, const char*, const char*, int32_t,
                                      const char*) = nullptr;
  int32_t(KESTROM_STDCALL* start)(int32_t, const char*, const char*, const char*, const char*,
                                  const char*, const char*) = nullptr;
  int32_t(KESTROM_STDCALL* continue_)(int32_t*, int32_t*, int16_t*, int16_t*, char*, int32_t,
                                      int32_t) = nullptr;
  void(KESTROM_STDCALL* finalize)(int32_t, const char*, const char*, const char*) = nullptr;
  int32_t(KESTROM_STDCALL* pinpad_message)(const char*) = nullptr;
  int32_t(KESTROM_STDCALL* pending)(const char*, const char*) = nullptr;
  int32_t(KESTROM_STDCALL* pinpad)() = nullptr;
  int32_t(KESTROM_STDCALL* track3)(char*) = nullptr;
  int32_t(KESTROM_STDCALL* read_card)(char*, char*, char*, int16_t, int32_t) = nullptr;

 private:
  template <typename F>
  void Resolve(F& slot, const char* name) {
    slot = reinterpret_cast<F>(library_.Find(name));
  }

  DynamicLibrary library_;
};

// A folder of the running test's own, empty when the test first asks for it. The process id keeps
// runs side by side apart; emptying it keeps out what an earlier run left there under the same
// process id (a fresh container counts its process ids from the same start).
inline std::filesystem::path TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "clisitef_sim_" + std::to_string(CurrentProcessId()) + "_" +
                     info->test_suite_name() + "_" + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / name;
  static std::string emptied_for;
  if (emptied_for != name) {
    std::filesystem::remove_all(dir);
    emptied_for = name;
  }
  std::filesystem::create_directories(dir);
  return dir;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Makes `json` the scenario of the main library (through CLISITEF_SIM_SCENARIO) and
// configures it; returns the configuration result.
inline int32_t UseScenario(const std::string& json) {
  static int count = 0;
  const std::filesystem::path path = TestDir() / ("scenario_" + std::to_string(++count) + ".json");
  WriteFile(path, json);
  test::SetEnv("CLISITEF_SIM_SCENARIO", path.string());
  return SimLibrary::Main().Configure();
}

// The state file of the built-in scenario in the running test's folder: a test starts with NSU
// 000001 and no payments unless it writes the file first.
inline std::filesystem::path StatePath() { return TestDir() / "CliSiTefSim.state"; }

// The built-in scenario (no scenario variable, no file beside the built library) with the state
// file at StatePath(), configured on `library`.
inline int32_t UseDefaultScenario(SimLibrary& library = SimLibrary::Main()) {
  test::UnsetEnv("CLISITEF_SIM_SCENARIO");
  test::SetEnv("CLISITEF_SIM_STATE", StatePath().string());
  return library.Configure();
}

}  // namespace kestrom::sim_test
