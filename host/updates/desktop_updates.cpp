/*
 * Implements the update checker's platform side on a GTK desktop. The constructor starts a worker
 * thread that sleeps on a condition variable until a manual check, the automatic timer or stop,
 * and then runs the checker, which calls back into fetchRelease, download, verify and install on
 * that thread. Anything that touches widgets, notifications or the tray is posted to the GTK
 * thread through postToGtk. ask blocks the worker on a future until the dialog's response handler
 * fills it. stop runs on the GTK thread after the main loop, because it answers open dialogs and
 * then joins the worker.
 */
#include "host/updates/desktop_updates.h"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

#include "host/notify/notifier.h"
#include "host/tray/tray.h"
#include "host/updates/update_files.h"

namespace velna::host {
namespace {

using Steady = std::chrono::steady_clock;

// Shared by the worker waiting in ask and the dialog's response handler. The handler sets the
// promise once, with the chosen button's label or an empty string, and removes the dialog from the
// open set.
struct DialogAnswer {
  std::promise<std::string> answer;
  std::vector<std::string> buttons;
  std::set<GtkWidget*>* open = nullptr;
};

}  // namespace

// checker_ gets *this as its platform, so its callbacks land in the overrides below. links_ is
// declared before checker_ and key_, so it is already moved in when they read packageCopy and the
// public key.
DesktopUpdates::DesktopUpdates(Updates& state, DesktopUpdateLinks links)
    : state_(state),
      links_(std::move(links)),
      checker_(state, *this, VELNA_VERSION, links_.packageCopy),
      key_(parseMinisignPublicKey(links_.settings.publicKey)) {
  {
    // The insert position is copied once under the shared state's lock, so later tasks on the GTK
    // thread can read a plain member.
    std::lock_guard lock(state_.mutex);
    trayPosition_ = state_.trayInsertPosition;
  }
  // The worker starts last, after every member it reads has been set up.
  worker_ = std::thread([this] { run(); });
}

DesktopUpdates::~DesktopUpdates() { stop(); }

void DesktopUpdates::checkNow() {
  {
    // The flag is set under mutex_ so the wait predicate in run sees it, even if the request comes
    // before the worker starts waiting.
    std::lock_guard lock(mutex_);
    checkWanted_ = true;
  }
  wakeUp_.notify_one();
}

void DesktopUpdates::stop() {
  // stopping_ is atomic because transfers (through Transfer::stop) and ask's polling loop also
  // read it, and they return early once it is set.
  stopping_ = true;
  wakeUp_.notify_one();
  // Open dialogs answer "closed" so a check waiting on one ends.
  const std::set<GtkWidget*> open = dialogs_;
  // The loop iterates a copy because each response handler erases its own dialog from dialogs_
  // while the loop runs.
  for (GtkWidget* dialog : open) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  // Joining waits for any check in progress to notice stopping_ and return.
  if (worker_.joinable()) worker_.join();
}

void DesktopUpdates::run() {
  // Package copies check only when asked.
  std::optional<Steady::time_point> nextWake;
  // A self-updating copy first wakes after kFirstWait. A package copy has no timer, so its worker
  // waits untimed until checkNow or stop.
  if (!links_.packageCopy) nextWake = Steady::now() + kFirstWait;
  std::unique_lock lock(mutex_);
  while (true) {
    // The predicate guards against spurious wakeups and catches a request made while the lock was
    // released for a check.
    const auto due = [&] { return stopping_ || checkWanted_ || (nextWake && Steady::now() >= *nextWake); };
    if (nextWake) {
      wakeUp_.wait_until(lock, *nextWake, due);
    } else {
      wakeUp_.wait(lock, due);
    }
    // Stopping wins over a pending manual check.
    if (stopping_) return;
    const bool manual = checkWanted_;
    checkWanted_ = false;
    // The lock is released during the check so that checkNow and stop can still set their flags
    // while a transfer or a dialog is in progress.
    lock.unlock();
    if (manual) {
      // A manual check passes true and skips the wake gate. A timed wakeup first asks
      // checker_.wake, with the updates clock, whether an automatic check is due.
      checker_.check(true);
    } else if (checker_.wake(Updates::Clock::now())) {
      checker_.check(false);
    }
    lock.lock();
    // Only timed wakeups rearm the timer, so a check asked for from the tray does not move the
    // automatic schedule.
    if (!manual) nextWake = Steady::now() + kWakeInterval;
  }
}

Release DesktopUpdates::fetchRelease() {
  // An empty endpoint throws rather than fetching anything.
  if (links_.settings.endpoint.empty()) throw std::runtime_error("no update endpoint");
  // The download is capped at the same size the parser accepts, and it aborts once stopping_ is
  // set.
  const std::string manifest = fetchText(links_.settings.endpoint, kManifestLimit,
                                         Transfer{.loopbackOnly = links_.settings.loopbackOnly, .stop = &stopping_});
  std::optional<Release> release = parseReleaseManifest(manifest);
  // Bad JSON, a missing platform entry and empty fields all end here with the same error.
  if (!release) throw std::runtime_error("the release manifest cannot be read");
  return std::move(*release);
}

std::filesystem::path DesktopUpdates::download(const Release& release) {
  if (links_.program.empty()) throw std::runtime_error("the program's file is not known");
  // downloadBeside places the file next to links_.program, the file that install later replaces.
  return downloadBeside(release.url, links_.program,
                        Transfer{.loopbackOnly = links_.settings.loopbackOnly, .stop = &stopping_});
}

void DesktopUpdates::verify(const std::filesystem::path& file, const Release& release) {
  const std::optional<MinisignSignature> signature = parseMinisignSignature(release.signature);
  // A compiled-in key that did not parse, a manifest signature that does not parse and a signature
  // that does not match the file all throw the same error.
  if (!key_ || !signature || !verifyMinisign(*key_, *signature, file)) {
    throw std::runtime_error("the update file is not signed by the program's key");
  }
}

void DesktopUpdates::install(const std::filesystem::path& file) { installOver(file, links_.program); }

std::string DesktopUpdates::ask(const std::string& title, const std::string& text,
                                const std::vector<std::string>& buttons) {
  // The answer is held by a shared_ptr because both this thread and the GTK callback use it, and
  // either may finish first.
  auto answer = std::make_shared<DialogAnswer>();
  answer->buttons = buttons;
  answer->open = &dialogs_;
  std::future<std::string> chosen = answer->answer.get_future();
  links_.postToGtk([this, answer, title, text] {
    // The dialog is parented to the main window only while that window is shown; otherwise it
    // stands alone.
    GtkWindow* parent = links_.window != nullptr && gtk_widget_get_visible(GTK_WIDGET(links_.window)) != FALSE
                            ? links_.window
                            : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL |
                                                                                  GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Each button's response id is its index, so the handler can map a response back to its label.
    // For example, buttons {"Install", "Later"} answer 0 and 1, and 0 is the default.
    for (std::size_t index = 0; index < answer->buttons.size(); ++index) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), answer->buttons[index].c_str(), static_cast<gint>(index));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    dialogs_.insert(dialog);
    // A heap copy of the shared_ptr is the signal's user data. The destroy notifier deletes it
    // when the closure is released, so the answer lives as long as the handler can fire.
    auto* held = new std::shared_ptr<DialogAnswer>(answer);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
          const auto& pending = *static_cast<std::shared_ptr<DialogAnswer>*>(data);
          // Only non-negative ids within the button list count as a choice. Delete-event and the
          // other negative GTK responses give an empty string.
          const bool button = response >= 0 && static_cast<std::size_t>(response) < pending->buttons.size();
          pending->answer.set_value(button ? pending->buttons[static_cast<std::size_t>(response)] : std::string());
          pending->open->erase(GTK_WIDGET(self));
          gtk_widget_destroy(GTK_WIDGET(self));
        }),
        held, +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<DialogAnswer>*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
  });
  // The main loop may end before the dialog is shown or answered.
  while (chosen.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (stopping_) return {};
  }
  try {
    // If the last DialogAnswer is destroyed without a value, get throws future_error (broken
    // promise) instead of blocking.
    return chosen.get();
  } catch (const std::future_error&) {
    return {};  // destroyed unanswered, with the window
  }
}

void DesktopUpdates::notify(const std::string& title, const std::string& body) {
  // Title and body are captured by copy, so the task does not depend on the caller's strings when
  // it runs later.
  links_.postToGtk([title, body] { showNotification(title, body); });
}

void DesktopUpdates::openDownloadPage() {
  links_.postToGtk([this] { links_.openExternal(links_.settings.downloadPage); });
}

std::size_t DesktopUpdates::addRestartEntries() {
  // With no tray or a negative position there is no restart entry. The return value counts the
  // entries added.
  if (links_.tray == nullptr || trayPosition_ < 0) return 0;
  links_.postToGtk([this] {
    links_.tray->insertEntry(update_text::kRestartEntryId, update_text::kRestartEntry, trayPosition_);
  });
  return 1;
}

// Changes the same entry, found by its id. Without a tray it does nothing.
void DesktopUpdates::showRestartAfterCall() {
  if (links_.tray == nullptr) return;
  links_.postToGtk([this] { links_.tray->updateEntry(update_text::kRestartEntryId, update_text::kRestartAfterCall, false); });
}

// Posted so that the callback runs on the GTK thread, whichever thread calls restart.
void DesktopUpdates::restart() { links_.postToGtk(links_.restart); }

}  // namespace velna::host
