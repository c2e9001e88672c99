/*
 * Gives each journal enum value its stored name. These texts are the ones the operations table's
 * CHECK constraints admit and the ones FromName matches when rows are read back, so a name changed
 * here must also change in the schema.
 */
#include "journal/journal_entry.h"

namespace kestrom {

std::string_view Name(JournalOperation value) {
  switch (value) {
    case JournalOperation::kTransaction:
      return "transaction";
    case JournalOperation::kCancellation:
      return "cancellation";
    case JournalOperation::kReprint:
      return "reprint";
    case JournalOperation::kAdministrative:
      return "administrative";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

std::string_view Name(JournalState value) {
  switch (value) {
    case JournalState::kStarted:
      return "started";
    case JournalState::kApproved:
      return "approved";
    case JournalState::kConfirmed:
      return "confirmed";
    case JournalState::kUndone:
      return "undone";
    case JournalState::kDeclined:
      return "declined";
    case JournalState::kCancelled:
      return "cancelled";
    case JournalState::kFailed:
      return "failed";
  }
  return "?";
}

std::string_view Name(BackendPostState value) {
  switch (value) {
    case BackendPostState::kNone:
      return "none";
    case BackendPostState::kPending:
      return "pending";
    case BackendPostState::kDelivered:
      return "delivered";
    case BackendPostState::kFailedPermanent:
      return "failed_permanent";
  }
  return "?";
}

}  // namespace kestrom
