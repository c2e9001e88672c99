// Start-up recovery of backups left by a crash, with real files and the simulator library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "clisitef/zu_clisitef_clisitef.h"
#include "clisitef_component/component_fixture.h"

namespace kestrom::component_test {
namespace {

class RecuperacaoTest : public ComponentFixture {
 protected:
  void SetUp() override {
    ComponentFixture::SetUp();
    TZuCliSiTefCliSiTef& tef = zu_.TEFCliSiTef();
    tef.SetModoServico(true);
    tef.SetPathDLL(kSimDir);
    std::filesystem::create_directories(dir_ + "/TEF");
    zu_.OnDepoisConfirmarTransacoes = [this](TZuCliSiTefRespostasPendentes& lista) {
      ++confirmacoes_;
      for (int i = 0; i < lista.Count(); ++i) nsus_confirmados_.push_back(lista[i].NSU());
    };
  }

  std::string Backup(int numero) const {
    char nome[64];
    std::snprintf(nome, sizeof nome, "/TEF/ZuCliSiTef_CliSiTef_%03d.tef", numero);
    return dir_ + nome;
  }

  int confirmacoes_ = 0;
  std::vector<std::string> nsus_confirmados_;
};

TEST_F(RecuperacaoTest, EmptyBackupFolderReportsNothing) {
  zu_.Inicializar(TZuCliSiTefTipo::gpCliSiTef);
  EXPECT_TRUE(zu_.Inicializado(TZuCliSiTefTipo::gpCliSiTef));
  EXPECT_EQ(confirmacoes_, 0);
  EXPECT_TRUE(mensagens_.empty());
  EXPECT_FALSE(zu_.TransacaoConfirmada());
}

}  // namespace
}  // namespace kestrom::component_test
