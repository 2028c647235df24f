/*
 * Implements the core's platform adapter on the core thread. Secret operations, external opening,
 * navigation and reloads are posted to the GTK thread through host_.postToGtk. Secret answers come
 * back by posting to the core loop that asked, where a Deferred resumes the waiting coroutine.
 * Deep-link handlers live in a map keyed by a counter. attach and detach start and stop a
 * NotifyWatcher whose sink posts unread counts and notices to the GTK thread.
 */
#include "host/core_host/desktop_platform.h"

#include "core/client/connected_client.h"
#include "core/runtime/deferred.h"
#include "core/surface/chats_slices.h"
#include "host/app/host_context.h"
#include "host/secrets/key_rule.h"

namespace velna::host {

DesktopPlatform::DesktopPlatform(DesktopHost host, core::Preferences preferences)
    : host_(std::move(host)), preferences_(std::move(preferences)) {}

std::string DesktopPlatform::userAgent() const { return host::userAgent(); }

// A disallowed key throws before anything is posted, so the store is never reached.
core::Task<SecretOutcome> DesktopPlatform::onSecretStore(std::string key, Operation operation) {
  // The same rule as the page's secret commands: nothing else reaches the bus.
  if (!isAllowedSecretKey(key)) throw core::SecretStoreError(std::string(kKeyNotAllowed));
  core::Deferred<SecretOutcome> outcome;
  // The loop reference is taken here on the core thread. The store's answer, which arrives on the
  // GTK thread, is posted back so that `outcome` resolves on the core loop.
  const core::EventLoop::Ref loop = core::EventLoop::current()->ref();
  host_.postToGtk([store = host_.secrets, operation = std::move(operation), outcome, loop]() mutable {
    operation(*store, [outcome, loop](SecretOutcome result) mutable {
      loop.post([outcome, result = std::move(result)]() mutable { outcome.resolve(std::move(result)); });
    });
  });
  SecretOutcome result = co_await outcome;
  // A failure from the store becomes a SecretStoreError, and getSecret, setSecret and deleteSecret
  // pass it on to their awaiters.
  if (result.failure) throw core::SecretStoreError(*result.failure);
  co_return result;
}

core::Task<std::optional<std::string>> DesktopPlatform::getSecret(std::string key) {
  core::Task<SecretOutcome> pending =
      onSecretStore(key, [key](SecretStore& store, SecretDone done) { store.get(key, std::move(done)); });
  SecretOutcome outcome = co_await pending;
  co_return std::move(outcome.value);
}

core::Task<void> DesktopPlatform::setSecret(std::string key, std::string value) {
  core::Task<SecretOutcome> pending = onSecretStore(key, [key, value = std::move(value)](SecretStore& store, SecretDone done) {
    store.set(key, value, std::move(done));
  });
  co_await pending;
}

core::Task<void> DesktopPlatform::deleteSecret(std::string key) {
  core::Task<SecretOutcome> pending =
      onSecretStore(key, [key](SecretStore& store, SecretDone done) { store.remove(key, std::move(done)); });
  co_await pending;
}

core::Task<std::vector<std::string>> DesktopPlatform::connectSources() { co_return host::connectSources(); }

void DesktopPlatform::openExternal(std::string url) {
  host_.postToGtk([open = host_.openExternal, url = std::move(url)] { open(url); });
}

void DesktopPlatform::navigate(std::string route) {
  host_.postToGtk([show = host_.showRoute, route = std::move(route)] { show(route); });
}

void DesktopPlatform::reload(std::string path) {
  host_.postToGtk([load = host_.loadInterfaceAt, path = std::move(path)] { load(path); });
}

std::function<void()> DesktopPlatform::onDeepLink(std::function<void(const std::string&)> handler) {
  // Keys only increase and are never reused, so each unsubscribe erases only its own handler.
  const int key = nextHandler_++;
  linkHandlers_.emplace(key, std::move(handler));
  // Once the platform is destroyed, `alive_` is released, lock() fails and `this` is not touched.
  return [this, key, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) linkHandlers_.erase(key);
  };
}

void DesktopPlatform::deliverLink(const std::string& url) {
  // Handlers run over a copy, so one that unsubscribes during delivery does not disturb the loop.
  auto handlers = linkHandlers_;
  for (auto& [key, handler] : handlers) handler(url);
}

namespace {

// Hands what the watcher finds to the GTK thread.
class HostNoticeSink final : public core::NoticeSink {
 public:
  explicit HostNoticeSink(const DesktopHost& host) : host_(host) {}
  void setUnread(std::int64_t count) override {
    // The function is copied into the task, so the GTK side does not read `host_` later.
    if (host_.setUnread) host_.postToGtk([show = host_.setUnread, count] { show(count); });
  }
  void showNotice(const core::IncomingNotice& notice) override {
    if (!host_.showNotice) return;
    // The texts are copied, because the notice is not kept past this call.
    host_.postToGtk([show = host_.showNotice, title = notice.title, body = notice.desktopBody, route = notice.route] {
      show(title, body, route);
    });
  }

 private:
  const DesktopHost& host_;
};

}  // namespace

void DesktopPlatform::attach(core::SessionClient& client) {
  // Detaching first keeps at most one watcher. A client that is not a ConnectedClient is left with
  // none.
  detach();
  auto* connected = dynamic_cast<core::ConnectedClient*>(&client);
  if (connected == nullptr) return;
  notify_ = core::NotifyWatcher::create({.messenger = connected->messenger().shared_from_this(),
                                         .preferences = &preferences_,
                                         .titleOf = core::chatDisplayTitle,
                                         .clock = std::make_shared<core::SystemChatsClock>(),
                                         .sink = std::make_shared<HostNoticeSink>(host_)});
}

void DesktopPlatform::detach() {
  // Without a running watcher nothing is posted, so a count of 0 is sent only when a watcher
  // stops.
  if (!notify_) return;
  notify_->stop();
  notify_.reset();
  // Nobody is signed in: nothing is unread.
  if (host_.setUnread) host_.postToGtk([show = host_.setUnread] { show(0); });
}

}  // namespace velna::host
