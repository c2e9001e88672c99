// Codes of the CliSiTef dialogue: statuses, continue codes, commands and field codes.
//
// A request starts with IniciaFuncaoSiTefInterativo; while it answers kStatusContinuar the host
// calls ContinuaFuncaoSiTefInterativo, which hands back a command, a field code, a minimum and
// a maximum length and a text in a buffer of kTamanhoBufferSiTef bytes (NUL-terminated code
// page 1252). The host performs the command and sends its answer in the same buffer with the
// next call, together with a continue code. Any status other than kStatusContinuar ends the
// dialogue: kStatusSucesso means the transaction was carried out.
#pragma once

#include <cstdint>

namespace kestrom {

// ---- The error raised when the library must be called and is not loaded (or lacks the entry
// point the call needs).
inline constexpr char kErroIniciarTEF[] = "Erro ao iniciar \"TEF\"";

// ---- Statuses of IniciaFuncaoSiTefInterativo, ContinuaFuncaoSiTefInterativo and LeTrilha3.
inline constexpr int32_t kStatusSucesso = 0;
inline constexpr int32_t kStatusContinuar = 10000;

// ---- The buffer of ContinuaFuncaoSiTefInterativo: its size, and the longest answer that fits
// in it with its terminating NUL.
inline constexpr int32_t kTamanhoBufferSiTef = 20001;
inline constexpr int32_t kTamanhoMaximoResposta = kTamanhoBufferSiTef - 1;

// ---- Continue codes sent with ContinuaFuncaoSiTefInterativo.
inline constexpr int32_t kContinuaSeguir = 0;
inline constexpr int32_t kContinuaVoltar = 1;
inline constexpr int32_t kContinuaInterromper = -1;

// ---- Commands (ProximoComando). Any other value asks for nothing.
inline constexpr int32_t kCmdArmazenarValor = 0;         // store the buffer under the field code
inline constexpr int32_t kCmdMsgOperador = 1;            // show the buffer to the operator
inline constexpr int32_t kCmdMsgCliente = 2;             // show the buffer to the customer
inline constexpr int32_t kCmdMsgOperadorCliente = 3;     // show the buffer to both
inline constexpr int32_t kCmdTituloMenu = 4;             // the buffer is the next menus' title
inline constexpr int32_t kCmdRemoveMsgOperador = 11;     // clear the operator's message
inline constexpr int32_t kCmdRemoveMsgCliente = 12;      // clear the customer's message
inline constexpr int32_t kCmdRemoveMsgs = 13;            // clear both messages
inline constexpr int32_t kCmdRemoveTituloMenu = 14;      // forget the menu title
inline constexpr int32_t kCmdConfirmacao = 20;           // yes/no question; answer "0" yes, "1" no
inline constexpr int32_t kCmdMenu = 21;                  // "code:text;" options; answer the code
inline constexpr int32_t kCmdAguardaTecla = 22;          // wait for a key
inline constexpr int32_t kCmdAguardaInterrompivel = 23;  // working; the host may interrupt
inline constexpr int32_t kCmdColetaCampo = 30;           // collect a field
inline constexpr int32_t kCmdColetaCheque = 31;          // collect a cheque field
inline constexpr int32_t kCmdColetaValor = 34;           // collect a money value
inline constexpr int32_t kCmdColetaCodigoBarras = 35;    // collect a bar code
inline constexpr int32_t kCmdQRCode = 50;                // a QR code to show (field kCampoQRCode)
inline constexpr int32_t kCmdExibeQRCode = 52;  // show a QR code text (field kCampoTextoQRCode)

// ---- Field codes (TipoCampo) the component acts on.
inline constexpr int32_t kCampoConfirmacao15 = 15;      // stored as "True"
inline constexpr int32_t kCampoConfirmacao25 = 25;      // stored as "True"
inline constexpr int32_t kCampoReimpressaoInicio = 56;  // 56 to 58: the dialogue is a reprint
inline constexpr int32_t kCampoReimpressaoFim = 58;
inline constexpr int32_t kCampoIdCarteiraDigital = 106;
inline constexpr int32_t kCampoNomeCarteiraDigital = 107;
inline constexpr int32_t kCampoBandeiraCarteiraDigital = 108;
inline constexpr int32_t kCampoValorCarteiraDigital = 109;
inline constexpr int32_t kCampoDevolucao = 110;
inline constexpr int32_t kCampoCodigoRede = 131;
inline constexpr int32_t kCampoCodigoBandeira = 132;
inline constexpr int32_t kCampoNSU = 133;
inline constexpr int32_t kCampoNSUHost = 134;
inline constexpr int32_t kCampoCodigoAutorizacao = 135;
inline constexpr int32_t kCampoValorTransacao = 146;  // value of the transaction (cancellations)
inline constexpr int32_t kCampoValorTransacao147 = 147;
inline constexpr int32_t kCampoSenha = 500;
inline constexpr int32_t kCampoTipoPessoa = 501;       // cheque: "0" natural, "1" legal person
inline constexpr int32_t kCampoDocumentoPessoa = 502;  // cheque: the person's document; CPF
inline constexpr int32_t kCampoCNPJCliente = 503;
inline constexpr int32_t kCampoTelefoneCliente = 504;
inline constexpr int32_t kCampoQtdParcelas = 505;
inline constexpr int32_t kCampoDataCheque = 506;  // "DDMMYYYY"
inline constexpr int32_t kCampoNumeroCartao = 512;
inline constexpr int32_t kCampoDataVencimento = 513;
inline constexpr int32_t kCampoCodigoSeguranca = 514;
inline constexpr int32_t kCampoDataTransacaoCancelada = 515;  // "DDMMYYYY"
inline constexpr int32_t kCampoNSUTransacaoCancelada = 516;
inline constexpr int32_t kCampoDadosCheque = 517;  // "1:" + CMC7, or "0:" + 29 digits
inline constexpr int32_t kCampoQRCode = 584;
inline constexpr int32_t kCampoMsgOperador = 732;
inline constexpr int32_t kCampoCodigoHASH = 800;
inline constexpr int32_t kCampoTextoQRCode = 4128;

}  // namespace kestrom
