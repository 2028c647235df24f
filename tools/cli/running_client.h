// One signed-in user's running client, composed from a velna-cli data folder
// (its session file and local store), for the length of one command or one
// benchmark run. Lives on the core loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/client/connected_client.h"
#include "core/store/worker_thread.h"
#include "tools/cli/cli_account.h"

namespace velna::cli {

class RunningClient {
 public:
  RunningClient(std::filesystem::path folder, CliAccount account,
                std::shared_ptr<core::Transport> transport = nullptr);

  // Opens the user's store and starts the client.
  core::Task<void> start();
  // Stops the client and waits until its parts have wound down.
  core::Task<void> finish();

  core::MessengerClient& messenger() { return client_->messenger(); }
  core::MediaClient& media() { return *client_->media(); }
  std::shared_ptr<core::WorkflowsClient> workflows() { return client_->workflows(); }
  std::shared_ptr<core::Spaces> spaces() { return client_->spaces(); }
  // Resolved when a call met a rejected token.
  const core::Signal& ended() const { return ended_; }
  bool hasEnded() const { return ended_.settled(); }
  std::string myId() const { return account_->user.at("id").get<std::string>(); }

 private:
  std::filesystem::path folder_;
  std::shared_ptr<CliAccount> account_;
  std::shared_ptr<core::Transport> transport_;
  core::WorkerThread worker_;
  core::Signal ended_;
  std::shared_ptr<core::ConnectedClient> client_;
};

// Runs `body` on a fresh core loop on this thread and answers its code;
// what `body` raised is raised here.
int runOnLoop(const std::function<core::Task<int>()>& body);

}  // namespace velna::cli
