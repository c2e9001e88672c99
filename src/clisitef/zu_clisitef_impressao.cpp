/*
 * Works out how many copies of a receipt to print, and shows the operator's and customer's special
 * texts while it prints. One TextosEspeciais is made per receipt: Exibir runs before the copies
 * and AguardarERemover after them. The flag exibidos_ links the steps, so waiting and removal
 * happen only when a text was put on screen. If an exception skips AguardarERemover, the
 * destructor removes the texts.
 */
#include "clisitef/zu_clisitef_impressao.h"

#include <chrono>
#include <exception>
#include <thread>

#include "clisitef/zu_clisitef.h"

namespace kestrom {

std::string DestaqueVia(int32_t Via) { return "Destaque a " + std::to_string(Via) + "ª Via"; }

int32_t NumeroViasImpressao(const TZuCliSiTefResp& Resp, int32_t NumVias) {
  int32_t vias = NumVias;
  if (Resp.ImagemComprovante2aVia().empty()) vias = 1;
  // The first-copy check runs last, so an empty first copy gives 0 even when the second copy has
  // lines; NumVias 2 with only the first copy filled gives 1.
  if (Resp.ImagemComprovante1aVia().empty()) vias = 0;
  return vias;
}

TextosEspeciais::TextosEspeciais(TZuCliSiTef& Zu) : zu_(Zu), inicio_(Now()) {}

TextosEspeciais::~TextosEspeciais() {
  if (!exibidos_) return;
  try {
    Remover();
  } catch (const std::exception&) {
    // Already leaving with the printing failure; that one is what the caller must see.
  }
}

void TextosEspeciais::Exibir(const TZuCliSiTefResp& Resp, int32_t Vias) {
  const std::string& operador = Resp.TextoEspecialOperador();
  const std::string& cliente = Resp.TextoEspecialCliente();
  if (Vias == 0) {
    if (!(operador + cliente).empty()) {
      zu_.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmOK,
                     operador + (operador.empty() ? "" : "\r\n\r\n") + cliente);
    }
    return;
  }
  ExibirDuranteImpressao(Resp);
}

void TextosEspeciais::ExibirDuranteImpressao(const TZuCliSiTefResp& Resp) {
  const std::string& operador = Resp.TextoEspecialOperador();
  const std::string& cliente = Resp.TextoEspecialCliente();
  if (!operador.empty()) {
    zu_.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmExibirMsgOperador, operador);
    exibidos_ = true;
  }
  if (!cliente.empty()) {
    zu_.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmExibirMsgCliente, cliente);
    exibidos_ = true;
  }
}

void TextosEspeciais::AguardarERemover(int32_t EsperaMs) {
  if (!exibidos_) return;
  // Elapsed time is counted in whole seconds: 4999 ms gives 4 and keeps waiting, 5000 ms gives 5
  // and stops, so removal comes at least five seconds after the object was created.
  while ((Now().Milliseconds() - inicio_.Milliseconds()) / 1000 <= 4) {
    std::this_thread::sleep_for(std::chrono::milliseconds(EsperaMs));
  }
  Remover();
}

void TextosEspeciais::Remover() {
  // The flag is cleared before the calls, so if either call throws, the destructor does not try
  // the removal again.
  exibidos_ = false;
  zu_.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmRemoverMsgOperador, "");
  zu_.DoExibeMsg(TZuCliSiTefOperacaoMensagem::opmRemoverMsgCliente, "");
}

}  // namespace kestrom
