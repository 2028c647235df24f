// The host's worker threads for commands that wait on the network, the disk
// or another program.
#pragma once

#include <functional>
#include <memory>

namespace velna::host {

class IoRuntime {
 public:
  explicit IoRuntime(unsigned threads = 2);
  ~IoRuntime();
  IoRuntime(const IoRuntime&) = delete;
  IoRuntime& operator=(const IoRuntime&) = delete;

  void post(std::function<void()> task);
  // Lets queued tasks finish, then joins the threads.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velna::host
