// The client core inside the program: its event loop on a thread of its own,
// and on it the desktop platform, the session and the core surface. Built
// after the host's set-up; torn down on the core thread and joined at quit.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/client/connected_client.h"
#include "core/runtime/event_loop.h"
#include "core/runtime/task.h"
#include "core/surface/surface.h"
#include "host/core_host/desktop_platform.h"

namespace velna::host {

class CoreHost {
 public:
  // Starts the thread and the set-up on it: preferences from `dataFolder`,
  // the platform, the session (mounted at once; its clients get `media`)
  // and the surface.
  CoreHost(DesktopHost host, std::filesystem::path dataFolder, core::MediaLinks media);
  // Stops the session's client and everything else on the core thread,
  // then joins it. Call on the GTK thread after its loop has ended.
  ~CoreHost();
  CoreHost(const CoreHost&) = delete;
  CoreHost& operator=(const CoreHost&) = delete;

  // Runs `work` on the core thread once the set-up has finished (a set-up
  // that failed hands it null). Safe from any thread.
  void withSurface(std::function<void(core::Surface*)> work);
  // Hands links of a later start to the core, once its set-up has finished.
  // Safe from any thread.
  void deliverLinks(std::vector<std::string> links);

 private:
  struct Core;
  core::Task<void> setUp(DesktopHost host, std::filesystem::path dataFolder);

  core::EventLoop loop_;
  std::unique_ptr<Core> core_;  // touched on the core thread only
};

}  // namespace velna::host
