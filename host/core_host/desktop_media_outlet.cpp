/*
 * Forwards stream, file and save operations to the host's media and save tables. beginSave blocks
 * its thread on a condition variable until either the picker's callback fills a shared choice or
 * stop() marks the shared Choices as stopped. Choices is held through a shared_ptr, so an answer
 * that arrives late still locks a live mutex.
 */
#include "host/core_host/desktop_media_outlet.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "host/app/host_context.h"
#include "host/io/file_saves.h"
#include "host/io/media_streams.h"
#include "host/io/served_files.h"

namespace velna::host {

struct DesktopMediaOutlet::Choices {
  std::mutex mutex;
  std::condition_variable answered;
  // Once true it stays true. Every later beginSave answers nullopt without showing a dialog.
  bool stopped = false;
};

DesktopMediaOutlet::DesktopMediaOutlet(MediaStreams& streams, Saves& saves, SaveTargetPicker pickTarget)
    : streams_(streams), saves_(saves), pickTarget_(std::move(pickTarget)), choices_(std::make_shared<Choices>()) {}

std::string DesktopMediaOutlet::openStream(const core::SealedStream& stream) {
  return openMediaStream(streams_, stream);
}

bool DesktopMediaOutlet::updateStream(std::string_view handle, const std::string& url) {
  return updateMediaStream(streams_, handle, url);
}

std::string DesktopMediaOutlet::serveFile(core::Bytes plain, std::string mime) {
  return serveMediaFile(streams_, std::move(plain), mime);
}

void DesktopMediaOutlet::close(std::string_view handle) {
  closeMediaStream(streams_, handle);
  // Both tables are tried, so the same call closes a stream or a served file. The test expects an
  // unknown handle not to throw.
  closeServedFile(streams_, handle);
}

std::string DesktopMediaOutlet::address(std::string_view handle) {
  return std::string(kMediaScheme) + "://localhost/" + std::string(handle);
}

std::optional<std::string> DesktopMediaOutlet::beginSave(const std::string& name) {
  // The picker may answer after this call has given up waiting (at quit),
  // so the answer goes to state the callback shares.
  auto choice = std::make_shared<std::optional<SaveChoice>>();
  {
    std::lock_guard lock(choices_->mutex);
    // Checked before the picker is called, so no dialog is shown after stop.
    if (choices_->stopped) return std::nullopt;
  }
  pickTarget_(cleanSaveName(name), [choices = choices_, choice](SaveChoice made) {
    {
      std::lock_guard lock(choices->mutex);
      *choice = std::move(made);
    }
    choices->answered.notify_all();
  });
  std::unique_lock lock(choices_->mutex);
  // The predicate covers spurious wakeups and wakes on either an answer or a stop.
  choices_->answered.wait(lock, [&] { return choice->has_value() || choices_->stopped; });
  if (!choice->has_value()) return std::nullopt;
  // The choice is taken while the lock is held. The save itself begins after unlocking, so file
  // work never holds the mutex.
  const SaveChoice made = std::move(**choice);
  lock.unlock();
  return beginChosenSave(saves_, made);
}

void DesktopMediaOutlet::writeSave(std::string_view id, std::uint64_t offset, core::ByteView bytes) {
  host::writeSave(saves_, id, offset, core::asText(bytes));
}

void DesktopMediaOutlet::finishSave(std::string_view id, std::uint64_t size) {
  // The save table takes the size as a double.
  host::finishSave(saves_, id, static_cast<double>(size));
}

void DesktopMediaOutlet::abortSave(std::string_view id) { host::abortSave(saves_, id); }

void DesktopMediaOutlet::stop() {
  {
    std::lock_guard lock(choices_->mutex);
    choices_->stopped = true;
  }
  choices_->answered.notify_all();
}

}  // namespace velna::host
