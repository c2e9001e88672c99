// The CliSiTef binding against the built simulator library, through the platform's loader and
// the entry points' calling convention, as the payment component calls them.
#include "clisitef/clisitef_library.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_library.h"

namespace kestrom::sim_test {
namespace {

const std::string kSimDir = KESTROM_BINARY_DIR "/dll";
const std::string kNoPinPadDir = KESTROM_BINARY_DIR "/sim-variants/nopinpad";

// An address inside a new frame below the caller's: it moves when the caller's stack pointer
// has moved.
[[gnu::noinline]] uintptr_t StackMark() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

TEST(CliSiTefLibraryTest, RunsAWholeDialogueThroughTheResolvedEntryPoints) {
  ASSERT_EQ(UseScenario(R"({"functions": {"3": {"steps": [
      {"cmd": 21, "text": "1:A Vista;2:Parcelado;"},
      {"cmd": 30, "field": 505, "min": 1, "max": 2, "text": "Parcelas", "expect": "03"},
      {"cmd": 0, "field": 133, "text": "{nsu}"}]}}})"),
            0);
  CliSiTefLibrary library;
  library.Load(CliSiTefLibrary::LibraryPath(kSimDir));
  const CliSiTefEntryPoints& e = library.EntryPoints();
  ASSERT_EQ(e.ConfiguraIntSiTefInterativoEx("127.0.0.1", "00000000", "SE000001", 0, "[];"), 0);
  EXPECT_EQ(e.VerificaPresencaPinPad(), 1);
  EXPECT_EQ(e.EscreveMensagemPermanentePinPad("KESTROM"), 0);
  ASSERT_EQ(e.IniciaFuncaoSiTefInterativo(3, "25,00", "L1", "20300310", "101112", "Caixa", ""),
            10000);

  int32_t command = 0;
  int32_t field = 0;
  int16_t min = 0;
  int16_t max = 0;
  std::vector<char> buffer(20001, '\0');
  std::vector<std::string> shown;
  int32_t status = 10000;
  const std::vector<std::string> answers = {"", "2", "03"};
  for (size_t step = 0; status == 10000 && step < answers.size() + 1; ++step) {
    const std::string answer = step < answers.size() ? answers[step] : "";
    answer.copy(buffer.data(), answer.size());
    buffer[answer.size()] = '\0';
    status = e.ContinuaFuncaoSiTefInterativo(&command, &field, &min, &max, buffer.data(),
                                             static_cast<int32_t>(buffer.size()), 0);
    if (status == 10000) {
      shown.push_back(std::to_string(command) + "/" + std::to_string(field) + "/" +
                      std::to_string(min) + "-" + std::to_string(max) + ":" + buffer.data());
    }
  }
  EXPECT_EQ(status, 0);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "21/0/0-0:1:A Vista;2:Parcelado;");
  EXPECT_EQ(shown[1], "30/505/1-2:Parcelas");
  EXPECT_EQ(shown[2].rfind("0/133/0-0:", 0), 0u) << shown[2];
  EXPECT_EQ(shown[2].size(), std::string("0/133/0-0:").size() + 6) << "a six-digit NSU";
  EXPECT_EQ(e.ObtemQuantidadeTransacoesPendentes("20300310", "L1"), 1);
  e.FinalizaTransacaoSiTefInterativo(1, "L1", "20300310", "101500");
  EXPECT_EQ(e.ObtemQuantidadeTransacoesPendentes("20300310", "L1"), 0);

  library.Unload();
  EXPECT_EQ(library.EntryPoints().ConfiguraIntSiTefInterativoEx, nullptr);
}

// With a calling convention that does not match the library's, every call leaves the stack
// pointer off by the size of its arguments (the caller and the callee both remove them, or
// neither does): the mark moves, and enough calls run off the stack.
TEST(CliSiTefLibraryTest, ManyCallsLeaveTheStackPointerWhereItWas) {
  ASSERT_EQ(UseScenario(R"({"functions": {}})"), 0);
  CliSiTefLibrary library;
  library.Load(CliSiTefLibrary::LibraryPath(kSimDir));
  const CliSiTefEntryPoints& e = library.EntryPoints();
  const uintptr_t before = StackMark();
  int32_t refused = 0;
  for (int i = 0; i < 10000; ++i) {
    refused += e.IniciaFuncaoSiTefInterativo(9, "1,00", "S", "20300310", "101112", "C", "") == -3;
  }
  const uintptr_t after = StackMark();
  EXPECT_EQ(refused, 10000);
  EXPECT_EQ(after, before);
}

TEST(CliSiTefLibraryTest, LoadFailuresNameTheEntryPointAndKeepTheSystemsReason) {
  struct Case {
    const char* what;
    std::string dir;
    const char* message;
    const char* in_cause;
  };
  const Case cases[] = {
      {"no library in the folder", KESTROM_BINARY_DIR "/no-such-folder",
       "Erro ao carregar a função:ConfiguraIntSiTefInterativoEx de: CliSiTef32I.dll",
       "no-such-folder"},
      {"an entry point missing", kNoPinPadDir,
       "Erro ao carregar a função:VerificaPresencaPinPad de: CliSiTef32I.dll",
       "VerificaPresencaPinPad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CliSiTefLibrary library;
    const std::string path = CliSiTefLibrary::LibraryPath(c.dir);
    try {
      library.Load(path);
      ADD_FAILURE() << "loaded";
    } catch (const CliSiTefLoadError& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_NE(e.Cause().find(c.in_cause), std::string::npos) << e.Cause();
      // The system's own text comes with the file and what it names.
      EXPECT_GT(e.Cause().size(), path.size() + std::string(c.in_cause).size()) << e.Cause();
    }
    EXPECT_EQ(library.EntryPoints().VerificaPresencaPinPad, nullptr);
  }
}

}  // namespace
}  // namespace kestrom::sim_test
