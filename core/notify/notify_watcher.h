// Turns the messenger's snapshots into what the user notices: the tray's
// count and the window title's, and a notice for each new message from
// someone else, made 400 ms after it arrived (so that its text has been
// decrypted and a burst makes one notice per chat). The host side (a
// NoticeSink) gets the tray count and the desktop notices; the page reads
// the view. Lives on the core loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/chats/chats_clock.h"
#include "core/chats/messenger_client.h"
#include "core/notify/incoming_watch.h"
#include "core/notify/notify_settings.h"
#include "core/store/preferences.h"

namespace velna::core {

inline constexpr Milliseconds kNoticeGathering{400};

class NoticeSink {
 public:
  virtual ~NoticeSink() = default;
  // The tray's count changed (and once when the sink is attached).
  virtual void setUnread(std::int64_t count) = 0;
  // A desktop notice; the host shows it only while the window is not in front.
  virtual void showNotice(const IncomingNotice& notice) = 0;
};

// What the page reads: the count for the window title, the settings, the
// user's quiet hours, and the latest notice for the window (`serial` grows
// with each).
struct NotifyView {
  std::int64_t titleCount = 0;
  NotifySettings settings;
  Json quietHours = nullptr;
  std::optional<IncomingNotice> incoming;
  std::uint64_t serial = 0;
};

struct NotifyWatcherDeps {
  std::shared_ptr<MessengerClient> messenger;
  Preferences* preferences = nullptr;  // outlives the watcher
  ChatTitle titleOf;
  std::shared_ptr<ChatsClock> clock;
  std::shared_ptr<NoticeSink> sink;  // none: nothing reaches the desktop
};

class NotifyWatcher : public std::enable_shared_from_this<NotifyWatcher> {
 public:
  static std::shared_ptr<NotifyWatcher> create(NotifyWatcherDeps deps);
  ~NotifyWatcher();
  NotifyWatcher(const NotifyWatcher&) = delete;
  NotifyWatcher& operator=(const NotifyWatcher&) = delete;

  // Nothing reaches the sink or the view afterwards.
  void stop();
  const NotifyView& view() const { return view_; }
  // Calls `listener` after each change of the view; answers the stop.
  std::function<void()> subscribe(std::function<void()> listener);
  void setSettings(const NotifySettings& settings);

 private:
  explicit NotifyWatcher(NotifyWatcherDeps deps);
  void start();
  void onState(const StateSnapshot& state);
  Task<void> gather();
  void changed();
  std::string now() const;

  NotifyWatcherDeps deps_;
  std::size_t subscription_ = 0;
  bool stopped_ = false;
  IncomingWatch watch_;
  std::optional<std::int64_t> traySent_;
  std::set<std::string> pending_;
  bool gathering_ = false;
  NotifyView view_;
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t lastListener_ = 0;
};

}  // namespace velna::core
