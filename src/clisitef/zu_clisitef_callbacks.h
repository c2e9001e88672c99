// The callbacks through which the payment component asks its host to show messages, collect
// answers, drive the fiscal printer (ECF) and print receipts.
//
// An empty slot is an unassigned callback. In/out parameters are references: the component
// passes the value named in each comment and reads back what the host left. Texts are UTF-8
// unless typed AnsiString (code page 1252). Every callback runs on the thread that called into
// the component, inside that call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clisitef/zu_clisitef_types.h"
#include "platform/currency.h"
#include "platform/types.h"

namespace kestrom {

class TZuCliSiTefReq;
class TZuCliSiTefResp;
class TZuCliSiTefRespostasPendentes;

// Waiting for the library or for answer files. Interromper: false on entry; true asks to stop.
using TZuCliSiTefAguardaRespEvent =
    std::function<void(const std::string& Arquivo, int32_t SegundosTimeOut, bool& Interromper)>;
// Shows Mensagem. AModalResult: mrNone on entry; the host's answer (mrYes counts for opmYesNo).
using TZuCliSiTefExibeMsg = std::function<void(
    TZuCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem, TModalResult& AModalResult)>;
using TZuCliSiTefBloqueiaMouseTeclado = std::function<void(bool Bloqueia, bool& Tratado)>;
// A host action. Tratado: false on entry; true means the host did it itself.
using TZuCliSiTefExecutaAcao = std::function<void(bool& Tratado)>;
// A fiscal-printer command. RetornoECF: -1 on entry; above 0 success, 0 error, below 0 not handled.
using TZuCliSiTefComandaECF = std::function<void(TZuCliSiTefOperacaoECF Operacao,
                                                 TZuCliSiTefResp& Resp, int32_t& RetornoECF)>;
// Printing of a finished transaction. RetornoImpressao: -1 on entry; 0 means printing failed.
using TZuCliSiTefComandaImpressao =
    std::function<void(int32_t& RetornoImpressao, TZuCliSiTefResp& Resp, bool Cancelado)>;
using TZuCliSiTefComandaECFSubtotaliza =
    std::function<void(Currency DescAcre, int32_t& RetornoECF)>;
using TZuCliSiTefComandaECFPagamento =
    std::function<void(const std::string& IndiceECF, Currency Valor, int32_t& RetornoECF)>;
using TZuCliSiTefComandaECFAbreVinculado = std::function<void(
    const std::string& COO, const std::string& IndiceECF, Currency Valor, int32_t& RetornoECF)>;
using TZuCliSiTefComandaECFImprimeVia =
    std::function<void(TZuCliSiTefTipoRelatorio TipoRelatorio, int32_t Via,
                       const std::vector<std::string>& ImagemComprovante, int32_t& RetornoECF)>;
// A fiscal-printer query. RetornoECF: empty on entry; the answer.
using TZuCliSiTefObterInfoECF =
    std::function<void(TZuCliSiTefInfoECF Operacao, std::string& RetornoECF)>;
using TZuCliSiTefAntesFinalizarReq = std::function<void(TZuCliSiTefReq& Req)>;
using TZuCliSiTefProcessarTransacoesPendentes =
    std::function<void(TZuCliSiTefRespostasPendentes& RespostasPendentes)>;
using TZuCliSiTefAntesCancelarTransacao = std::function<void(TZuCliSiTefResp& RespostaPendente)>;
using TZuCliSiTefMudaEstadoReq = std::function<void(TZuCliSiTefReqEstado EstadoReq)>;
using TZuCliSiTefMudaEstadoResp = std::function<void(TZuCliSiTefRespEstado EstadoResp)>;
// A menu. ItemSelecionado: -1 on entry; VoltarMenu: false on entry, true asks to go back.
using TZuCliSiTefCliSiTefExibeMenu =
    std::function<void(const std::string& Titulo, const std::vector<std::string>& Opcoes,
                       int32_t& ItemSelecionado, bool& VoltarMenu)>;
// A field to collect. Resposta: the preset answer on entry; Digitado: true on entry, false
// asks to stop; VoltarMenu: false on entry, true asks to go back.
using TZuCliSiTefCliSiTefObtemCampo =
    std::function<void(const std::string& Titulo, int32_t TamanhoMinimo, int32_t TamanhoMaximo,
                       int32_t TipoCampo, TZuCliSiTefCliSiTefOperacaoCampo Operacao,
                       AnsiString& Resposta, bool& Digitado, bool& VoltarMenu)>;
using TZuCliSiTefCliSiTefObtemCheque = std::function<void(
    const std::string& Titulo, int32_t TipoCampo, TZuCliSiTefCliSiTefOperacaoCampo Operacao,
    AnsiString& Resposta, bool& Digitado, bool& VoltarMenu)>;
using TZuCliSiTefSenhaConfirmacao =
    std::function<void(const std::string& Titulo, bool& VoltarMenu)>;
using TZuClisiTefCliSiTefExibeQRCode = std::function<void(const std::string& QRCode)>;

}  // namespace kestrom
