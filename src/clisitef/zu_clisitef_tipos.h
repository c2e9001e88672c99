// Enumerations of the payment component that its managers and records use.
// The numeric value of each enumerator is its position, from 0; logs print the value names.
#pragma once

namespace kestrom {

// Kind of standard manager (Gerenciador Padrão). Only gpCliSiTef has a manager object.
enum class TZuCliSiTefTipo {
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
  gpConvCard
};

// What the host is asked to do with a message (OnExibeMsg).
enum class TZuCliSiTefOperacaoMensagem {
  opmOK,
  opmYesNo,
  opmYesNoCustom,
  opmExibirMsgOperador,
  opmRemoverMsgOperador,
  opmExibirMsgCliente,
  opmRemoverMsgCliente,
  opmDestaqueVia,
  opmExcept,
  opmQRCode
};

// Progress of a request.
enum class TZuCliSiTefReqEstado {
  reqNenhum,
  reqIniciando,
  reqCriandoArquivo,
  reqAguardandoResposta,
  reqConferindoResposta,
  reqFinalizada
};

// Progress of a response.
enum class TZuCliSiTefRespEstado {
  respNenhum,
  respAguardandoResposta,
  respProcessando,
  respConcluida
};

// The value's name as written in code, e.g. "gpCliSiTef", "opmOK".
const char* Nome(TZuCliSiTefTipo Valor);
const char* Nome(TZuCliSiTefOperacaoMensagem Valor);
const char* Nome(TZuCliSiTefReqEstado Valor);
const char* Nome(TZuCliSiTefRespEstado Valor);

}  // namespace kestrom
