// The service-log lines that let an operator follow a sale without the TEF log: one per session
// start and one at the start and the end of each operation. They carry the terminal, store,
// operator, sale, operation, value, outcome and NSU, never a token or card data.
#pragma once

#include <cstdint>
#include <string>

#include "controller/payment_run.h"
#include "net/json_value.h"
#include "platform/currency.h"

namespace kestrom {

// "Sessão iniciada: terminal T, loja S, operador O." The arguments are UTF-8.
std::string SessionStartLogLine(const std::string& terminal, const std::string& store,
                                const std::string& operador);

// "Operação iniciada: venda 12, pagamento, função 2, valor 10,00." A cancellation adds the NSU
// it undoes; a reprint has no value.
std::string OperationStartLogLine(int32_t sale_id, const PaymentRequest& request);

// "Operação finalizada: venda 12, pagamento (débito), valor 10,00, resultado aprovada, NSU
// 000123." for the "result" message `result` of sale `sale_id`. The operation, value and NSU
// come from the result's first transaction item, else from `request` (the run's; null for a
// payment CliSiTef's initialisation recovered, when the result has no item either the operation
// is left out).
std::string OperationEndLogLine(int32_t sale_id, const PaymentRequest* request,
                                const JsonValue& result);

// The end of an operation that failed with the error reply `message` and no result:
// "Operação finalizada: venda 12, pagamento, valor 10,00, resultado erro: " + message.
std::string OperationFailedLogLine(int32_t sale_id, const PaymentRequest& request,
                                   const std::string& message);

}  // namespace kestrom
