#include "core/notify/notify_watcher.h"

#include "core/chats/unread_counts.h"

namespace velna::core {

std::shared_ptr<NotifyWatcher> NotifyWatcher::create(NotifyWatcherDeps deps) {
  std::shared_ptr<NotifyWatcher> watcher(new NotifyWatcher(std::move(deps)));
  watcher->start();
  return watcher;
}

NotifyWatcher::NotifyWatcher(NotifyWatcherDeps deps) : deps_(std::move(deps)) {
  if (deps_.preferences != nullptr) view_.settings = readNotifySettings(*deps_.preferences);
}

NotifyWatcher::~NotifyWatcher() { stop(); }

std::string NotifyWatcher::now() const { return isoTime(deps_.clock->nowMs()); }

void NotifyWatcher::start() {
  std::weak_ptr<NotifyWatcher> weak = weak_from_this();
  subscription_ = deps_.messenger->subscribe([weak](const StateSnapshot& state) {
    if (auto self = weak.lock()) self->onState(state);
  });
  // The state found now is only remembered; the tray hears its count.
  onState(deps_.messenger->getState());
}

void NotifyWatcher::stop() {
  if (stopped_) return;
  stopped_ = true;
  deps_.messenger->unsubscribe(subscription_);
  deps_.sink.reset();
  listeners_.clear();
}

void NotifyWatcher::onState(const StateSnapshot& state) {
  if (stopped_ || !state) return;
  const std::string at = now();
  const std::int64_t tray = trayCount(*state, at);
  if (deps_.sink && traySent_ != tray) {
    traySent_ = tray;
    deps_.sink->setUnread(tray);
  }
  const std::int64_t title = unreadTotal(*state, at);
  const Json quiet = state->me.is_object() ? state->me.value("quiet_hours", Json(nullptr)) : Json(nullptr);
  const bool viewChanged = title != view_.titleCount || quiet != view_.quietHours;
  view_.titleCount = title;
  view_.quietHours = quiet.is_object() ? quiet : Json(nullptr);
  for (std::string& chatId : watch_.see(*state, at)) pending_.insert(std::move(chatId));
  if (!pending_.empty() && !gathering_) {
    gathering_ = true;
    spawn(gather());
  }
  if (viewChanged) changed();
}

Task<void> NotifyWatcher::gather() {
  auto self = shared_from_this();
  Task<void> waiting = deps_.clock->sleep(kNoticeGathering, {});
  co_await waiting;
  gathering_ = false;
  if (stopped_) co_return;
  const StateSnapshot state = deps_.messenger->getState();
  const std::string at = now();
  bool shown = false;
  for (const std::string& chatId : std::exchange(pending_, {})) {
    std::optional<IncomingNotice> notice = makeNotice(*state, chatId, view_.settings, deps_.titleOf, at);
    if (!notice) continue;
    if (notice->forDesktop && deps_.sink) deps_.sink->showNotice(*notice);
    if (notice->forPage) {
      view_.incoming = std::move(*notice);
      ++view_.serial;
      shown = true;
    }
  }
  if (shown) changed();
}

void NotifyWatcher::setSettings(const NotifySettings& settings) {
  view_.settings = settings;
  if (deps_.preferences != nullptr) writeNotifySettings(*deps_.preferences, settings);
  changed();
}

std::function<void()> NotifyWatcher::subscribe(std::function<void()> listener) {
  const std::size_t id = ++lastListener_;
  listeners_[id] = std::move(listener);
  return [weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->listeners_.erase(id);
  };
}

void NotifyWatcher::changed() {
  // A listener may unsubscribe while it is told.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener();
}

}  // namespace velna::core
