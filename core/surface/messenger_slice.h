// How surface operations and slices reach the signed-in user's
// MessengerClient: operations fail with kSignedOutText while nobody is signed
// in, slices follow the client through sign-ins and sign-outs.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/chats/messenger_client.h"
#include "core/surface/surface.h"

namespace velna::core {

inline constexpr std::string_view kSignedOutText = "You are signed out.";

struct MessengerSource {
  // The signed-in user's client, or null.
  std::function<std::shared_ptr<MessengerClient>()> current;
  // Calls `changed` whenever `current` may answer another client; answers
  // the stop.
  std::function<std::function<void()>(std::function<void()> changed)> changes;
};

// The signed-in user's client; raises kSignedOutText without one.
std::shared_ptr<MessengerClient> signedIn(const MessengerSource& source);

using MessengerWork = std::function<Task<Json>(std::shared_ptr<MessengerClient>, Json)>;

// The operation runs `work` on the signed-in user's client, which it keeps
// alive until the work ends even when the user signs out meanwhile.
SurfaceOperation onMessenger(MessengerSource source, MessengerWork work);

// Work whose result the page does not need: `call(client, args)` is awaited
// and the operation answers null.
template <class Client, class Call>
std::function<Task<Json>(std::shared_ptr<Client>, Json)> answeringNull(Call call) {
  return [call](std::shared_ptr<Client> client, Json args) -> Task<Json> {
    auto running = call(*client, args);
    co_await running;
    co_return nullptr;
  };
}

// A slice made by `value` from the current client's state (null while signed
// out); watchers hear of the snapshots `differs` says matter.
SurfaceSlice messengerSlice(MessengerSource source, std::function<Json(const ClientState*, const Json& key)> value,
                            std::function<bool(const ClientState&, const ClientState&, const Json& key)> differs);

}  // namespace velna::core
