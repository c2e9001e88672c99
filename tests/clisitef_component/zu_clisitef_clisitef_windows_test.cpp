// What the CliSiTef binding tells through the Windows system: the loader's reason for a missing
// library.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "clisitef_component/binding_fixture.h"
#include "platform/windows/system_error.h"

namespace kestrom::component_test {
namespace {

TEST_F(BindingTest, EmptyFolderLogsTheLoadersReason) {
  tef_.SetPathDLL("");
  EXPECT_THROW(tef_.Inicializar(), Exception);
  const std::string log = ReadFile(dir_ + "/tef.log");
  EXPECT_NE(log.find("CliSiTef32I.dll: " + SystemErrorText(ERROR_MOD_NOT_FOUND)), std::string::npos)
      << log;
}

}  // namespace
}  // namespace kestrom::component_test
