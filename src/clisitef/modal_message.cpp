/*
 * Forwards each modal message to the platform's warning message box.
 */
#include "clisitef/modal_message.h"

#include "platform/desktop.h"

namespace kestrom {

void ShowModalMessage(const std::string& Mensagem) {
  ShowMessageBox(Mensagem, MessageKind::kWarning);
}

}  // namespace kestrom
