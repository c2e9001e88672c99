// The fixture of the file-exchange tests: a manager of the file-exchange family owned by a real
// component, its exchange folders in a fresh temporary folder, and helpers that build the files
// a standard manager writes.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clisitef/file_exchange/zu_clisitef_class_troca_arquivos.h"
#include "clisitef/file_exchange/zu_clisitef_resp_txt.h"
#include "clisitef/file_exchange/zu_clisitef_troca_arquivos.h"
#include "clisitef/zu_clisitef.h"
#include "clisitef/zu_clisitef_texto.h"
#include "platform/cp1252.h"
#include "platform/types.h"
#include "support/test_env.h"

namespace kestrom {

// A manager of the file-exchange family: the base class's protocol with a file-exchange
// response record.
class GerenciadorTrocaArquivos : public TZuCliSiTefClassTrocaArquivos {
 public:
  explicit GerenciadorTrocaArquivos(TZuCliSiTef& componente)
      : TZuCliSiTefClassTrocaArquivos(&componente) {
    SetName("TefTeste");
    fpTipo = TZuCliSiTefTipo::gpTefDial;
    fpResp = std::make_unique<TZuCliSiTefRespTXT>();
  }
  int32_t LerTrilha3(AnsiString&) override { return 0; }
  int32_t LerCartaoSeguro() override { return 0; }

  void MarcarInicializado() { fpInicializado = true; }
  void SetTipo(TZuCliSiTefTipo Value) { fpTipo = Value; }
  int32_t IDSeq() const { return fpIDSeq; }
};

// Lines joined, each followed by CR LF, as a line file holds them.
inline AnsiString Linhas(std::initializer_list<std::string> linhas) {
  AnsiString texto;
  for (const std::string& linha : linhas) texto += linha + "\r\n";
  return texto;
}

inline std::string Cabecalho(TZuCliSiTefArquivo& requisicao) {
  return requisicao.LeInformacao(0, 0).AsString();
}
inline std::string Identificador(TZuCliSiTefArquivo& requisicao) {
  return requisicao.LeInformacao(1, 0).AsString();
}

// The acknowledgement a standard manager gives: the request's header and identifier and the
// trailer.
inline AnsiString StatusDe(TZuCliSiTefArquivo& requisicao) {
  return Linhas({"000-000 = " + Cabecalho(requisicao), "001-000 = " + Identificador(requisicao),
                 "999-999 = 0"});
}

// A response to `requisicao` with `corpo` between its identification and its trailer.
inline AnsiString RespostaDe(TZuCliSiTefArquivo& requisicao, const AnsiString& corpo) {
  return "000-000 = " + Cabecalho(requisicao) + "\r\n001-000 = " + Identificador(requisicao) +
         "\r\n" + corpo + "999-999 = 0\r\n";
}

// The line file that `texto` holds.
inline TZuCliSiTefArquivo ArquivoDe(const AnsiString& texto) {
  TZuCliSiTefArquivo arquivo;
  for (const std::string& linha : DivideLinhas(texto)) arquivo.Add(linha);
  return arquivo;
}

inline std::string LeTudo(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class TrocaArquivosTest : public ::testing::Test {
 protected:
  TrocaArquivosTest() {
    std::filesystem::create_directories(pasta_ + kPastaReqTrocaArquivos);
    std::filesystem::create_directories(pasta_ + kPastaRespTrocaArquivos);
    componente_.SetEsperaSleep(10);
    componente_.OnExibeMsg = [this](TZuCliSiTefOperacaoMensagem Operacao,
                                    const std::string& Mensagem, TModalResult& Resultado) {
      mensagens_.push_back(std::string(Name(Operacao)) + " " + Mensagem);
      Resultado = mrOk;
      if (Operacao == TZuCliSiTefOperacaoMensagem::opmYesNo && !respostas_sim_nao_.empty()) {
        Resultado = respostas_sim_nao_.front();
        respostas_sim_nao_.pop_front();
      }
    };
    componente_.OnMudaEstadoReq = [this](TZuCliSiTefReqEstado Estado) {
      estados_.push_back(std::string(Name(Estado)));
    };
    componente_.OnMudaEstadoResp = [this](TZuCliSiTefRespEstado Estado) {
      estados_.push_back(std::string(Name(Estado)));
    };
    gp_.SetArqLOG(pasta_ + "tef.log");
    DefinirArquivosTrocaArquivos(gp_, pasta_);
    gp_.SetEsperaSTS(5);
    gp_.MarcarInicializado();
  }
  ~TrocaArquivosTest() override {
    std::error_code ignorado;
    std::filesystem::remove_all(pasta_, ignorado);
  }

  // The log's lines without their time stamps.
  std::vector<std::string> LinhasDoLog() const {
    std::vector<std::string> linhas;
    std::istringstream log(AnsiToUtf8(LeTudo(gp_.ArqLOG())));
    for (std::string linha; std::getline(log, linha);) {
      if (!linha.empty() && linha.back() == '\r') linha.pop_back();
      constexpr size_t kCarimbo = sizeof("-- dd/mm hh:nn:ss:zzz - ") - 1;
      linhas.push_back(linha.rfind("-- ", 0) == 0 ? linha.substr(kCarimbo) : linha);
    }
    return linhas;
  }

  const std::string pasta_ = test::MakeTempDir("clisitef_fileexchange");
  TZuCliSiTef componente_;
  GerenciadorTrocaArquivos gp_{componente_};
  std::vector<std::string> mensagens_;
  // The operator's answers to yes/no questions, in order; OK once they run out.
  std::deque<TModalResult> respostas_sim_nao_;
  std::vector<std::string> estados_;
};

}  // namespace kestrom
