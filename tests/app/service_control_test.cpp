/*
 * Checks ParseServiceCommandLine. A switch counts only with one leading '/' or '-' and its exact
 * name, in any letter case. The later of install and uninstall wins, and silent is read apart from
 * any unknown switch.
 */
#include "platform/service_control.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrom {
namespace {

using Action = ServiceCommandLine::Action;

TEST(ServiceCommandLineTest, SwitchesStartWithSlashOrDashInAnyCase) {
  struct Row {
    std::vector<std::string> args;
    Action action;
    bool silent;
  };
  // "/uninstall /install" gives install because the later switch wins. "/installx" is unknown and
  // leaves kRun, yet "/silent" still sets silent.
  const Row rows[] = {
      {{}, Action::kRun, false},
      {{"/INSTALL"}, Action::kInstall, false},
      {{"-install"}, Action::kInstall, false},
      {{"/Install", "/SILENT"}, Action::kInstall, true},
      {{"-uninstall", "-Silent"}, Action::kUninstall, true},
      {{"/uninstall", "/install"}, Action::kInstall, false},
      {{"INSTALL"}, Action::kRun, false},
      {{"--install"}, Action::kRun, false},
      {{"/installx", "/silent"}, Action::kRun, true},
  };
  for (const Row& row : rows) {
    std::string joined;
    // The joined arguments only label a failing row.
    for (const std::string& arg : row.args) joined += arg + " ";
    const ServiceCommandLine parsed = ParseServiceCommandLine(row.args);
    EXPECT_EQ(parsed.action, row.action) << joined;
    EXPECT_EQ(parsed.silent, row.silent) << joined;
  }
}

}  // namespace
}  // namespace kestrom
