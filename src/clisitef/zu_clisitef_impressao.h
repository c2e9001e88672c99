// What printing a receipt shares between the pending-transaction receipts of the component and
// the report of the manager: the number of copies, the copy messages, the operator's retry
// question and the special texts shown while a receipt prints.
#pragma once

#include <cstdint>
#include <string>

#include "clisitef/zu_clisitef_resp.h"
#include "platform/datetime.h"

namespace kestrom {

class TZuCliSiTef;

// Asked with opmYesNo after a printing failure; yes prints again.
inline constexpr char kPerguntaImprimirNovamente[] =
    "Impressora não responde\r\nDeseja imprimir novamente ?";

// "Destaque a " + Via + "ª Via": tells the operator to tear off the copy.
std::string DestaqueVia(int32_t Via);

// Copies of `Resp` to print: NumVias, 1 when the second copy has no lines, 0 when the first has
// none.
int32_t NumeroViasImpressao(const TZuCliSiTefResp& Resp, int32_t NumVias);

// The operator's and the customer's texts of one response, shown while its receipt prints.
// Notes the moment it is created as the start of the printing. A destructor that runs with the
// texts still shown (printing failed) removes them without waiting, ignoring failures.
class TextosEspeciais {
 public:
  explicit TextosEspeciais(TZuCliSiTef& Zu);
  ~TextosEspeciais();
  TextosEspeciais(const TextosEspeciais&) = delete;
  TextosEspeciais& operator=(const TextosEspeciais&) = delete;

  // A non-empty TextoEspecialOperador with opmExibirMsgOperador and a non-empty
  // TextoEspecialCliente with opmExibirMsgCliente.
  void ExibirDuranteImpressao(const TZuCliSiTefResp& Resp);
  // ExibirDuranteImpressao when there are copies to print. With none (Vias 0) both texts go in
  // one opmOK message, the operator's text followed by "\r\n\r\n" when there is one; that
  // message is not removed afterwards.
  void Exibir(const TZuCliSiTefResp& Resp, int32_t Vias);
  // When texts are shown: waits until more than 4 whole seconds have passed since the start,
  // checking every `EsperaMs` milliseconds, then removes them (opmRemoverMsgOperador, then
  // opmRemoverMsgCliente).
  void AguardarERemover(int32_t EsperaMs);

 private:
  void Remover();

  TZuCliSiTef& zu_;
  TDateTime inicio_;
  bool exibidos_ = false;
};

}  // namespace kestrom
