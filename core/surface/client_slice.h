// A slice that follows one per-user client (media, notifications, …)
// through sign-ins and sign-outs: its watchers hear the client's own
// changes, and a change of client.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "core/surface/surface.h"

namespace velna::core {

// `current` answers the signed-in user's client or null; `changes` calls its
// argument whenever `current` may answer another client and answers the
// stop; the client's `subscribe` does the same for its own changes.
template <class Client>
SurfaceSlice clientSlice(std::function<std::shared_ptr<Client>()> current,
                         std::function<std::function<void()>(std::function<void()>)> changes,
                         std::function<Json(Client*, const Json& key)> value) {
  return SurfaceSlice{
      .value =
          [current, value](const Json& key) {
            const std::shared_ptr<Client> client = current();
            return value(client.get(), key);
          },
      .watch =
          [current, changes](const Json&, std::function<void()> changed) {
            struct Watch {
              std::function<void()> stopClient;
              std::function<void()> stopChanges;
            };
            auto watch = std::make_shared<Watch>();
            auto follow = [current, changed, weak = std::weak_ptr<Watch>(watch)] {
              auto self = weak.lock();
              if (!self) return;
              if (self->stopClient) std::exchange(self->stopClient, nullptr)();
              if (auto client = current()) self->stopClient = client->subscribe(changed);
              changed();
            };
            watch->stopChanges = changes(follow);
            follow();
            return std::function<void()>([watch] {
              if (watch->stopChanges) std::exchange(watch->stopChanges, nullptr)();
              if (watch->stopClient) std::exchange(watch->stopClient, nullptr)();
            });
          },
  };
}

}  // namespace velna::core
