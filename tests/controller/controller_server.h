// The controller in a private program folder, and a client connected to it.
#pragma once

#include "support/controller_test_server.h"
#include "support/manual_clock.h"

namespace kestrom::test {

class ControllerServer : public ControllerTestServer {
 protected:
  ControllerServer() : ControllerTestServer("controller") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ControllerTestServer::SetUp());
    ASSERT_NO_FATAL_FAILURE(StartController());
    client_ = Connect();
  }
};

}  // namespace kestrom::test
