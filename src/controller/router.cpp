// TDmSitef: the router, which hands each incoming message to its handler by the route table.
#include <algorithm>
#include <optional>
#include <utility>

#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "net/json_reader.h"
#include "platform/types.h"

namespace kestrom {

const TDmSitef::RouteEntry TDmSitef::kRoutes[] = {
    {"/session/start", SessionCheck::kNone, &TDmSitef::CreateSession},
    {"/session/finish", SessionCheck::kRequired, &TDmSitef::FinishSession},
    {"/initialize", SessionCheck::kRequired, &TDmSitef::InitializeSiTef},
    {"/pinpad/status", SessionCheck::kRequired, &TDmSitef::CheckPinpad},
    {"/version", SessionCheck::kNone, &TDmSitef::CheckFileVersion},
    {"/transaction", SessionCheck::kUnlessConfirmation, &TDmSitef::StartTransaction},
    {"/transaction/cancel", SessionCheck::kRequired, &TDmSitef::CancelTransaction},
    {"/transaction/status", SessionCheck::kRequired, &TDmSitef::TransactionStatus},
    {"/transaction/history", SessionCheck::kRequired, &TDmSitef::TransactionHistory},
    {"/print", SessionCheck::kNone, &TDmSitef::Print},
};

void TDmSitef::RouteTargeting(const std::shared_ptr<ClientChannel>& channel, std::string text) {
  if (channel->Deliver(text)) return;
  Route(channel, std::move(text));
}

void TDmSitef::Route(const std::shared_ptr<ClientChannel>& channel, std::string&& text) {
  JsonError error;
  // Parsed in place: a long string is copied once, from the text into the value.
  const std::optional<JsonValue> message = ParseJson(std::move(text), &error);
  if (!message) {
    // Text that is not JSON gets no reply; a number beyond a double's range is valid JSON that
    // cannot be taken, and is answered as invalid data.
    if (error == JsonError::kNumberOutOfRange) SendErrorMessage(*channel, kInvalidDataMessage);
    return;
  }
  // Anything but an object is not a message of this protocol: it ends the connection.
  if (!message->IsObject()) throw Exception(kInvalidDataMessage);
  // A message without a route is answered without an exception thrown, which would cost it
  // more than the rest of its handling together.
  if (message->Find("route") == nullptr) {
    // Always the same reply: built once.
    static const std::string missing_route = BuildErrorMessage(MissingFieldMessage("route"));
    channel->Send(missing_route);
    return;
  }
  try {
    const std::string route = GetFieldValue(*message, "route");
    const RouteEntry* const found =
        std::find_if(std::begin(kRoutes), std::end(kRoutes),
                     [&route](const RouteEntry& entry) { return entry.route == route; });
    const bool listed = found != std::end(kRoutes);
    const SessionCheck check = listed ? found->check : SessionCheck::kRequired;

    std::optional<TSession> session;
    if (check == SessionCheck::kRequired || (check == SessionCheck::kUnlessConfirmation &&
                                             GetFieldValue(*message, "type") != "confirmation")) {
      session = ValidateSession(*channel, *message);
      if (!session) return;
    }
    if (listed) {
      (this->*found->handler)(
          RequestContext{.channel = channel, .message = *message, .session = session});
    }
  } catch (const std::exception& e) {
    SendErrorMessage(*channel, e.what());
  }
}

}  // namespace kestrom
