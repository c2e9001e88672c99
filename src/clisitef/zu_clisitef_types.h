// Enumerations of the payment component and the names its logs print for each value.
// The numeric value of each enumerator is its position, from 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrom {

// Kind of standard manager (Gerenciador Padrão). Only gpCliSiTef has a manager object here.
enum class TZuCliSiTefTipo : uint8_t {
  gpNenhum,
  gpTefDial,
  gpTefDisc,
  gpHiperTef,
  gpCliSiTef,
  gpTefGpu,
  gpVeSPague,
  gpBanese,
  gpTefAuttar,
  gpGoodCard,
  gpFoxWin,
  gpCliDTEF,
  gpPetrocard,
  gpCrediShop,
  gpTicketCar,
  gpConvCard,
};

// What the host is asked to show (OnExibeMsg).
enum class TZuCliSiTefOperacaoMensagem : uint8_t {
  opmOK,
  opmYesNo,
  opmYesNoCustom,
  opmExibirMsgOperador,
  opmRemoverMsgOperador,
  opmExibirMsgCliente,
  opmRemoverMsgCliente,
  opmDestaqueVia,
  opmExcept,
  opmQRCode,
};

// Fiscal-printer commands (OnComandaECF).
enum class TZuCliSiTefOperacaoECF : uint8_t {
  opeAbreGerencial,
  opeFechaGerencial,
  opePulaLinhas,
  opeSubTotalizaCupom,
  opeFechaCupom,
  opeFechaVinculado,
  opeCancelaCupom,
  opeImprimePagamentos,
};

enum class TZuCliSiTefReqEstado : uint8_t {
  reqNenhum,
  reqIniciando,
  reqCriandoArquivo,
  reqAguardandoResposta,
  reqConferindoResposta,
  reqFinalizada,
};

enum class TZuCliSiTefRespEstado : uint8_t {
  respNenhum,
  respAguardandoResposta,
  respProcessando,
  respConcluida,
};

// Fiscal-printer queries (OnInfoECF).
enum class TZuCliSiTefInfoECF : uint8_t {
  ineSubTotal,
  ineEstadoECF,
  ineTotalAPagar,
};

enum class TZuCliSiTefTipoRelatorio : uint8_t {
  trGerencial,
  trVinculado,
};

// Kind of field the host collects (OnObtemCampo, OnObtemCheque).
enum class TZuCliSiTefCliSiTefOperacaoCampo : uint8_t {
  tcString,
  tcCurrency,
  tcCMC7,
  tcBarCode,
  tcSeguranca,
};

// What the library says of the PIN pad (VerificaPresencaPinPad's answer).
enum class TZuCliSiTefPresencaPinPad : uint8_t {
  ppConectado,     // 1: connected
  ppNenhum,        // 0: none connected
  ppErro,          // -1: the PIN pad's library or configuration file is wrong
  ppDesconhecido,  // any other answer
};

// The value's own name, e.g. "gpCliSiTef"; "?" for a value outside the enumeration.
std::string_view Name(TZuCliSiTefTipo value);
std::string_view Name(TZuCliSiTefOperacaoMensagem value);
std::string_view Name(TZuCliSiTefOperacaoECF value);
std::string_view Name(TZuCliSiTefReqEstado value);
std::string_view Name(TZuCliSiTefRespEstado value);
std::string_view Name(TZuCliSiTefInfoECF value);
std::string_view Name(TZuCliSiTefTipoRelatorio value);
std::string_view Name(TZuCliSiTefCliSiTefOperacaoCampo value);
std::string_view Name(TZuCliSiTefPresencaPinPad value);

// Dialog result codes exchanged with OnExibeMsg (the platform's modal results). The component
// itself only ever tests for mrYes.
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

}  // namespace kestrom
