/*
 * Maps each value of the four enumerations of zu_clisitef_tipos.h to its name as written in code,
 * for logs. Each Nome overload holds a table of names in declaration order and passes it to
 * NomeDaTabela. NomeDaTabela uses the enumerator's numeric value as the index, so a table's order
 * must match its enumeration exactly.
 */
#include "clisitef/zu_clisitef_tipos.h"

#include <iterator>

namespace kestrom {
namespace {

template <typename Enum, size_t N>
const char* NomeDaTabela(const char* const (&nomes)[N], Enum valor) {
  // The enumerator's position is the index, e.g. TZuCliSiTefTipo::gpCliSiTef is 4 and gives
  // kNomes[4], "gpCliSiTef".
  const auto indice = static_cast<size_t>(valor);
  // A value cast from outside the enumeration can reach N or beyond; it gives the empty string
  // rather than reading past the table.
  return indice < N ? nomes[indice] : "";
}

}  // namespace

const char* Nome(TZuCliSiTefTipo Valor) {
  // Sixteen names, one for each TZuCliSiTefTipo enumerator, in the same order.
  static constexpr const char* kNomes[] = {
      "gpNenhum",    "gpTefDial",   "gpTefDisc",   "gpHiperTef", "gpCliSiTef", "gpTefGpu",
      "gpVeSPague",  "gpBanese",    "gpTefAuttar", "gpGoodCard", "gpFoxWin",   "gpCliDTEF",
      "gpPetrocard", "gpCrediShop", "gpTicketCar", "gpConvCard"};
  return NomeDaTabela(kNomes, Valor);
}

const char* Nome(TZuCliSiTefOperacaoMensagem Valor) {
  static constexpr const char* kNomes[] = {"opmOK",
                                           "opmYesNo",
                                           "opmYesNoCustom",
                                           "opmExibirMsgOperador",
                                           "opmRemoverMsgOperador",
                                           "opmExibirMsgCliente",
                                           "opmRemoverMsgCliente",
                                           "opmDestaqueVia",
                                           "opmExcept",
                                           "opmQRCode"};
  return NomeDaTabela(kNomes, Valor);
}

const char* Nome(TZuCliSiTefReqEstado Valor) {
  static constexpr const char* kNomes[] = {"reqNenhum",
                                           "reqIniciando",
                                           "reqCriandoArquivo",
                                           "reqAguardandoResposta",
                                           "reqConferindoResposta",
                                           "reqFinalizada"};
  return NomeDaTabela(kNomes, Valor);
}

const char* Nome(TZuCliSiTefRespEstado Valor) {
  static constexpr const char* kNomes[] = {"respNenhum", "respAguardandoResposta",
                                           "respProcessando", "respConcluida"};
  return NomeDaTabela(kNomes, Valor);
}

}  // namespace kestrom
