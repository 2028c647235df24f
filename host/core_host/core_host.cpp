/*
 * Runs the client core on its own event loop thread. The constructor starts the loop and posts the
 * set-up coroutine, which opens the preferences on the storage worker, then the platform, the
 * session and the surface with each of its definitions. Callers on other threads go through
 * withSurface, which holds their work until set-up has ended, whether it succeeded or failed, and
 * then hands it the surface or null. The destructor posts the teardown to the same loop and waits
 * for it, so the Core is built, used and destroyed on the core thread only.
 */
#include "host/core_host/core_host.h"

#include <cstdio>
#include <future>

#include "core/client/connected_client.h"
#include "core/session/session_provider.h"
#include "core/store/worker_thread.h"
#include "core/surface/chats_surface.h"
#include "core/surface/media_surface.h"
#include "core/surface/notify_surface.h"
#include "core/surface/session_surface.h"
#include "core/surface/spaces_surface.h"
#include "core/surface/workflows_surface.h"

namespace velna::host {

// Everything of the core's, in the order it is built; destroyed in reverse
// on the core thread.
struct CoreHost::Core {
  // Kept here rather than passed to setUp: GCC 12 reads a class parameter of
  // a coroutine from the caller's stack once the coroutine has resumed.
  core::MediaLinks media;
  // Its executor is shared by the preferences and the session's stores.
  core::WorkerThread storage;  // SQLite work, off the core loop
  // The platform is opened over this adapter by reference. Members are destroyed in reverse order,
  // so the platform, session and surface go before the adapter they use.
  std::unique_ptr<DesktopPlatform> adapter;
  std::unique_ptr<core::Platform> platform;
  std::unique_ptr<core::SessionProvider> session;
  std::unique_ptr<core::Surface> surface;
  // Set once set-up has ended, even when it failed. Until then withSurface parks work in
  // `waiting`.
  bool setUp = false;
  std::vector<std::function<void(core::Surface*)>> waiting;
};

// The media links are moved into the Core before the loop starts, so set-up reads them from there.
// The coroutine is spawned inside a posted task, so it begins on the core thread.
CoreHost::CoreHost(DesktopHost host, std::filesystem::path dataFolder, core::MediaLinks media)
    : core_(std::make_unique<Core>()) {
  core_->media = std::move(media);
  loop_.start();
  loop_.post([this, host = std::move(host), dataFolder = std::move(dataFolder)]() mutable {
    core::spawn(setUp(std::move(host), std::move(dataFolder)));
  });
}

CoreHost::~CoreHost() {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // Capturing `done` by reference holds because the destructor does not return until `finished` is
  // ready.
  loop_.post([this, &done] {
    core_.reset();
    // Nothing queued behind the teardown may run against what it removed.
    loop_.context().stop();
    done.set_value();
  });
  // The Core is gone before the loop is stopped, so no member is destroyed off the core thread.
  finished.wait();
  loop_.stop();
}

// If any step throws, the surface is reset to null, and all waiting and later work receives null.
// The adapter, platform or session may still exist, depending on which step threw.
core::Task<void> CoreHost::setUp(DesktopHost host, std::filesystem::path dataFolder) {
  Core& core = *core_;
  try {
    core::Task<core::Preferences> opening = core::Preferences::open(dataFolder, core.storage.executor());
    core::Preferences preferences = co_await opening;
    core.adapter = std::make_unique<DesktopPlatform>(std::move(host), std::move(preferences));
    core::Task<std::unique_ptr<core::Platform>> platformOpening = core::Platform::open(*core.adapter);
    core.platform = co_await platformOpening;
    core::Platform& platform = *core.platform;
    // The origin is read through the platform on every call, not fixed here. The unauthorized and
    // refresh callbacks reach `core.session`, which is only assigned on the next statement, so
    // they must not run before that.
    core::ClientFactory clients = core::connectedClients(
        [&platform] { return platform.serverOrigin(); }, core.adapter->transport(),
        [&core] { core.session->unauthorized(); }, [&core] { core.session->refresh(); }, core.media);
    core.session = std::make_unique<core::SessionProvider>(
        platform, core::SessionStores{dataFolder, core.storage.executor()}, std::move(clients));
    core.surface = std::make_unique<core::Surface>(core::SurfaceSchema::builtIn());
    core::defineSessionSurface(*core.surface, platform, *core.session);
    // The chats follow the session's client: its messenger while one runs.
    const auto connected = [&core] {
      return dynamic_cast<core::ConnectedClient*>(core.session->getState().client.get());
    };
    const auto sessionChanges = [&core](std::function<void()> changed) {
      return core.session->subscribe([changed = std::move(changed)](const core::SessionState&) { changed(); });
    };
    // The one messenger source is used by the chats, spaces and notify definitions.
    const core::MessengerSource messenger{.current = [connected]() -> std::shared_ptr<core::MessengerClient> {
                                            auto* client = connected();
                                            if (!client) return nullptr;
                                            return client->messenger().shared_from_this();
                                          },
                                          .changes = sessionChanges};
    core::defineChatsSurface(*core.surface, messenger);
    core::defineMediaSurface(*core.surface,
                             core::MediaSource{.current = [connected]() -> std::shared_ptr<core::MediaClient> {
                                                 auto* client = connected();
                                                 return client ? client->media() : nullptr;
                                               },
                                               .changes = sessionChanges});
    core::defineWorkflowsSurface(*core.surface,
                                 core::WorkflowsSource{.current = [connected]() -> std::shared_ptr<core::WorkflowsClient> {
                                                         auto* client = connected();
                                                         return client ? client->workflows() : nullptr;
                                                       },
                                                       .changes = sessionChanges});
    core::defineSpacesSurface(*core.surface,
                              core::SpacesSource{.messenger = messenger,
                                                 .current = [connected]() -> std::shared_ptr<core::Spaces> {
                                                   auto* client = connected();
                                                   return client ? client->spaces() : nullptr;
                                                 },
                                                 .preferences = &core.adapter->preferences()});
    // The adapter's watcher is null until a client is attached, so this source can answer null.
    core::defineNotifySurface(*core.surface,
                              core::NotifySource{.messenger = messenger,
                                                 .current = [&core] { return core.adapter->notifications(); },
                                                 .preferences = &core.adapter->preferences()});
    // Links are listened for only after every surface is defined. Mounting is spawned, not
    // awaited, so set-up ends without waiting for the session.
    platform.listenForLinks();
    core::spawn(core.session->mount());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Velna could not start its core: %s\n", error.what());
    core.surface.reset();
  }
  // std::exchange empties `waiting` before the queued work runs. Any later withSurface call sees
  // `setUp` true and runs its work directly.
  core.setUp = true;
  for (auto& work : std::exchange(core.waiting, {})) work(core.surface.get());
}

// The work is always posted, even from the core thread, so it never runs inline in the caller.
void CoreHost::withSurface(std::function<void(core::Surface*)> work) {
  loop_.post([this, work = std::move(work)]() mutable {
    if (!core_->setUp) {
      core_->waiting.push_back(std::move(work));
      return;
    }
    work(core_->surface.get());
  });
}

void CoreHost::deliverLinks(std::vector<std::string> links) {
  // Links that come while the core is being set up wait for it: until then
  // nothing listens for them.
  withSurface([this, links = std::move(links)](core::Surface*) {
    // There is no adapter when set-up failed before building it, and then the links are dropped.
    if (!core_->adapter) return;
    for (const auto& link : links) core_->adapter->deliverLink(link);
  });
}

}  // namespace velna::host
