/*
 * Gives the log name of each value of the nine enumerations in zu_clisitef_types.h. Each
 * enumeration has a fixed std::array of names, sized to its enumerator count and listed in
 * declaration order. Every Name overload passes its array and value to NameIn, which indexes by
 * the enumerator's numeric position. Adding, removing or reordering an enumerator therefore needs
 * the same change in its array.
 */
#include "clisitef/zu_clisitef_types.h"

#include <array>

namespace kestrom {
namespace {

template <typename Enum, size_t N>
std::string_view NameIn(const std::array<std::string_view, N>& names, Enum value) {
  // The enumerations have uint8_t underlying types, so the index runs from 0 to 255; e.g.
  // TZuCliSiTefOperacaoECF::opeFechaCupom is 4 and gives "opeFechaCupom".
  const auto index = static_cast<size_t>(value);
  // Any index at or past the array's size, such as 200 cast into TZuCliSiTefInfoECF, gives "?".
  return index < N ? names[index] : std::string_view("?");
}

// Position 0 is gpNenhum and position 4 is gpCliSiTef, matching the enumerators' values.
constexpr std::array<std::string_view, 16> kTipo = {
    "gpNenhum",    "gpTefDial",   "gpTefDisc",   "gpHiperTef", "gpCliSiTef", "gpTefGpu",
    "gpVeSPague",  "gpBanese",    "gpTefAuttar", "gpGoodCard", "gpFoxWin",   "gpCliDTEF",
    "gpPetrocard", "gpCrediShop", "gpTicketCar", "gpConvCard"};
constexpr std::array<std::string_view, 10> kOperacaoMensagem = {"opmOK",
                                                                "opmYesNo",
                                                                "opmYesNoCustom",
                                                                "opmExibirMsgOperador",
                                                                "opmRemoverMsgOperador",
                                                                "opmExibirMsgCliente",
                                                                "opmRemoverMsgCliente",
                                                                "opmDestaqueVia",
                                                                "opmExcept",
                                                                "opmQRCode"};
// Eight names in the order of TZuCliSiTefOperacaoECF, from opeAbreGerencial (0) to
// opeImprimePagamentos (7).
constexpr std::array<std::string_view, 8> kOperacaoECF = {
    "opeAbreGerencial", "opeFechaGerencial", "opePulaLinhas",   "opeSubTotalizaCupom",
    "opeFechaCupom",    "opeFechaVinculado", "opeCancelaCupom", "opeImprimePagamentos"};
constexpr std::array<std::string_view, 6> kReqEstado = {"reqNenhum",
                                                        "reqIniciando",
                                                        "reqCriandoArquivo",
                                                        "reqAguardandoResposta",
                                                        "reqConferindoResposta",
                                                        "reqFinalizada"};
constexpr std::array<std::string_view, 4> kRespEstado = {"respNenhum", "respAguardandoResposta",
                                                         "respProcessando", "respConcluida"};
// Three entries: ineSubTotal 0, ineEstadoECF 1, ineTotalAPagar 2.
constexpr std::array<std::string_view, 3> kInfoECF = {"ineSubTotal", "ineEstadoECF",
                                                      "ineTotalAPagar"};
constexpr std::array<std::string_view, 2> kTipoRelatorio = {"trGerencial", "trVinculado"};
constexpr std::array<std::string_view, 5> kOperacaoCampo = {"tcString", "tcCurrency", "tcCMC7",
                                                            "tcBarCode", "tcSeguranca"};
// The index is the enumerator's position, not the library's answer code, so ppConectado (answer 1)
// is at index 0 and ppErro (answer -1) is at index 2.
constexpr std::array<std::string_view, 4> kPresencaPinPad = {"ppConectado", "ppNenhum", "ppErro",
                                                             "ppDesconhecido"};

}  // namespace

std::string_view Name(TZuCliSiTefTipo value) { return NameIn(kTipo, value); }
std::string_view Name(TZuCliSiTefOperacaoMensagem value) {
  return NameIn(kOperacaoMensagem, value);
}
std::string_view Name(TZuCliSiTefOperacaoECF value) { return NameIn(kOperacaoECF, value); }
std::string_view Name(TZuCliSiTefReqEstado value) { return NameIn(kReqEstado, value); }
std::string_view Name(TZuCliSiTefRespEstado value) { return NameIn(kRespEstado, value); }
std::string_view Name(TZuCliSiTefInfoECF value) { return NameIn(kInfoECF, value); }
std::string_view Name(TZuCliSiTefTipoRelatorio value) { return NameIn(kTipoRelatorio, value); }
std::string_view Name(TZuCliSiTefCliSiTefOperacaoCampo value) {
  return NameIn(kOperacaoCampo, value);
}
// Like the other overloads, this is a single table lookup. It does not convert the library's
// numeric answer into a TZuCliSiTefPresencaPinPad.
std::string_view Name(TZuCliSiTefPresencaPinPad value) { return NameIn(kPresencaPinPad, value); }

}  // namespace kestrom
