// The program's media outlet for the core: streams and files served under
// "velna-media" addresses from the host's media tables, and saves through
// the desktop's save dialog into the host's save table. The page only ever
// sees addresses; keys stay in the core and the host. GTK-free: the dialog
// comes in as a SaveTargetPicker.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/media_store/media_outlet.h"
#include "host/app/host_states.h"
#include "host/io/save_commands.h"

namespace velna::host {

class DesktopMediaOutlet final : public core::MediaOutlet {
 public:
  // The tables must outlive the outlet.
  DesktopMediaOutlet(MediaStreams& streams, Saves& saves, SaveTargetPicker pickTarget);

  std::string openStream(const core::SealedStream& stream) override;
  bool updateStream(std::string_view handle, const std::string& url) override;
  std::string serveFile(core::Bytes plain, std::string mime) override;
  void close(std::string_view handle) override;
  std::string address(std::string_view handle) override;

  // Shows the dialog and waits for the user's answer: call it on a worker
  // thread, never the GTK thread, which shows the dialog.
  std::optional<std::string> beginSave(const std::string& name) override;
  void writeSave(std::string_view id, std::uint64_t offset, core::ByteView bytes) override;
  void finishSave(std::string_view id, std::uint64_t size) override;
  void abortSave(std::string_view id) override;

  // At quit, when no dialog will answer any more: saves still waiting for
  // one, and any begun later, answer nothing.
  void stop();

 private:
  struct Choices;  // the dialogs' answers, shared with their callbacks

  MediaStreams& streams_;
  Saves& saves_;
  SaveTargetPicker pickTarget_;
  std::shared_ptr<Choices> choices_;
};

}  // namespace velna::host
