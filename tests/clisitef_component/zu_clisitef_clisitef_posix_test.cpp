// What the CliSiTef binding tells through the POSIX system: the dynamic loader's reason for a
// missing library, and the message outside service mode, which the stand-in of the message box
// writes to standard error (on Windows it is a modal box a person must close).
#include <gtest/gtest.h>

#include <string>

#include "clisitef/zu_clisitef_exceptions.h"
#include "clisitef_component/binding_fixture.h"

namespace kestrom::component_test {
namespace {

TEST_F(BindingTest, EmptyFolderLogsTheLoadersReason) {
  tef_.SetPathDLL("");
  EXPECT_THROW(tef_.Inicializar(), Exception);
  EXPECT_NE(ReadFile(dir_ + "/tef.log").find("CliSiTef32I.dll: cannot open shared object file"),
            std::string::npos);
}

TEST_F(BindingTest, ConfigurationErrorIsShownOutsideServiceModeOnly) {
  Scenario(R"({"configure_result": 2})");
  for (const bool modo_servico : {false, true}) {
    tef_.SetModoServico(modo_servico);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(tef_.Inicializar(), EZuCliSiTefErro);
    const std::string saida = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(saida, modo_servico ? "" : "Código da loja inválido\n");
  }
}

}  // namespace
}  // namespace kestrom::component_test
