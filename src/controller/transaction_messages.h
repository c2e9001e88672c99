// The messages of a running TEF request between the service and the point-of-sale client: the
// prompts and their answers, the cancellation signals, the receipts and the result. Every
// outgoing message is a fresh JSON object whose keys appear in the order built here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controller/error_texts.h"
#include "net/json_value.h"

namespace kestrom {

// ---- Texts that travel or are logged (the error replies are in controller/error_texts.h).

inline constexpr char kResultApproved[] = "Transação TEF concluída com sucesso.";
inline constexpr char kResultNotDone[] = "Transação TEF não realizada.";
// The cancellation question asked after a menu or field was abandoned.
inline constexpr char kCancelQuestion[] = "Deseja realmente cancelar esta operação?";
// A display text after which the request counts as cancelled and no longer busy.
inline constexpr char kSemConexaoSiTef[] = "Sem conexao SiTef";
// While this highlighted-copy text is the last one shown, command 23 does not offer cancelling.
inline constexpr char kRetireCartao[] = "Retire o cartao da leitora";
inline constexpr char kPromptTimeoutLog[] =
    "GetClientResponse: timeout aguardando resposta do cliente.";
inline constexpr char kCancelEnteredLog[] = "Entrou no cancelamento.";
inline constexpr char kCancelAcceptedLog[] = "Setou no cancelamento = true";
inline constexpr char kCancelRefusedLog[] = "Não pode cancelar";
// The log line of a cancellation that names a session other than the running request's (its
// error reply is kCancelOtherSessionMessage).
inline constexpr char kCancelOtherSessionLog[] =
    "Cancelamento recusado: a operação TEF em andamento pertence a outra sessão.";

// Answer labels of display messages.
inline constexpr char kAnswerSim[] = "Sim";
inline constexpr char kAnswerNao[] = "Não";
inline constexpr char kAnswerReimprimir[] = "Reimprimir";

// ---- Outgoing messages.

// {"type":"menu","title":..,"options":[..],"can_cancel":false,"back_menu":false}
JsonValue MenuMessage(const std::string& title, const std::vector<std::string>& options);
// {"type":"collect","title":..,"minimum_size":..,"maximum_size":..,"field_type":..,
//  "field_operation":..,"can_cancel":false,"back_menu":..,"typed":..}
JsonValue CollectMessage(const std::string& title, int32_t minimum_size, int32_t maximum_size,
                         int32_t field_type, const std::string& field_operation, bool back_menu,
                         bool typed);
// {"type":type,"message":..,"options":[..],"can_cancel":false}: "confirmation", "question" or
// "message".
JsonValue DisplayMessage(const std::string& type, const std::string& message,
                         const std::vector<std::string>& options = {});
// {"type":"qrcode","data":..}
JsonValue QrCodeMessage(const std::string& data);
// {"type":"can_cancel","can_cancel":..}
JsonValue CanCancelMessage(bool can_cancel);
// {"type":"transaction_status","status":status}: "running" or "unknown".
JsonValue TransactionStatusMessage(const std::string& status);
// {"type":"receipt","copy_number":..,"data":[lines]}
JsonValue ReceiptMessage(int32_t copy_number, const std::vector<std::string>& lines);
// {"type":"result","status":status,"message":message}; "transaction_data" is added by the
// caller where the result carries it.
JsonValue ResultMessage(const std::string& status, const std::string& message);

}  // namespace kestrom
