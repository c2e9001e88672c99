// The CliSiTef binding of a component wired by ComponentFixture, set up to load the simulator
// library in service mode.
#pragma once

#include "clisitef/zu_clisitef_clisitef.h"
#include "clisitef_component/component_fixture.h"

namespace kestrom::component_test {

// The binding with its entry points visible and the start-up recovery of pending
// transactions counted instead of run.
class Binding : public TZuCliSiTefCliSiTef {
 public:
  using TZuCliSiTefCliSiTef::EntryPoints;
  using TZuCliSiTefCliSiTef::TZuCliSiTefCliSiTef;
  void RecuperarRespostasBackup() override { ++recuperacoes; }
  int recuperacoes = 0;
};

class BindingTest : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    tef_.SetArqLOG(dir_ + "/tef.log");
    tef_.SetModoServico(true);
    tef_.SetPathDLL(kSimDir);
    tef_.SetEnderecoIP("127.0.0.1");
    tef_.SetCodigoLoja("00000000");
    tef_.SetNumeroTerminal("SE000001");
  }

  Binding tef_{zu_};
};

}  // namespace kestrom::component_test
