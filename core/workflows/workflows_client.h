// WorkflowsClient: a signed-in user's workflows. Loads a space's workflows
// with their texts decrypted as messages of their channels, writes them
// (the text encrypted for the channel by this device), and runs the work
// the service hands out: welcome messages for people who joined a channel
// and the envelopes of recurring messages, which only members' devices can
// encrypt. Publishes the loaded workflows as immutable snapshots. Lives on
// the core loop.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/api/api_client.h"
#include "core/chats/chat_crypto_port.h"
#include "core/chats/messenger_client.h"
#include "core/realtime/realtime_hooks.h"
#include "core/runtime/deferred.h"
#include "core/workflows/workflow_record.h"

namespace velna::core {

inline constexpr std::size_t kWorkflowNameLimit = 80;
inline constexpr std::size_t kWorkflowTextLimit = 4000;
inline constexpr std::string_view kJoinToWriteText = "Join the channel to write its workflows.";

// A workflow the user asked for that cannot be written; the text says why.
struct WorkflowRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct LoadedWorkflow {
  WorkflowRecord record;
  std::optional<std::string> text;  // none when this device cannot read it
};

// A space's workflows as its admins see them.
struct WorkflowView {
  LoadedWorkflow workflow;
  std::string channel;  // the channel's name
  std::string schedule;
  std::string status;
  bool mine = false;
};

struct NewWorkflow {
  std::string chatId;
  WorkflowKind kind = WorkflowKind::Welcome;
  std::string name;
  std::string text;
  std::optional<WorkflowSchedule> schedule;  // recurring ones only
};

// What an edit asks for; each field left empty stays as it is.
struct WorkflowChanges {
  std::optional<std::string> name;
  std::optional<std::string> text;
  std::optional<WorkflowSchedule> schedule;
  std::optional<bool> paused;
};

struct WorkflowsDeps {
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<ChatCryptoPort> crypto;
  std::shared_ptr<MessengerClient> messenger;
};

class WorkflowsClient : public std::enable_shared_from_this<WorkflowsClient> {
 public:
  // Loaded workflows by space id; a space not loaded is absent.
  using Snapshot = std::shared_ptr<const std::map<std::string, std::vector<LoadedWorkflow>>>;

  static std::shared_ptr<WorkflowsClient> create(WorkflowsDeps deps);
  WorkflowsClient(const WorkflowsClient&) = delete;
  WorkflowsClient& operator=(const WorkflowsClient&) = delete;

  void stop();
  Snapshot getState() const { return state_; }
  // Calls `changed` after each change; answers the stop.
  std::function<void()> subscribe(std::function<void()> changed);
  // The loaded workflows of a space with their wording; none when not loaded.
  std::optional<std::vector<WorkflowView>> shown(const std::string& spaceId) const;

  Task<void> load(std::string spaceId);
  // Answers the new workflow's id. Raises WorkflowRefused for a name, text
  // or schedule out of bounds and ApiError (403) when the user is not in
  // the channel.
  Task<std::string> create(std::string spaceId, NewWorkflow workflow);
  Task<void> update(std::string spaceId, std::string workflowId, WorkflowChanges changes);
  Task<void> remove(std::string spaceId, std::string workflowId);
  // Runs the due work. One run at a time: a request during a run makes it
  // run once more when it ends, and resolves after that. Failures of single
  // items are swallowed, so one broken workflow does not stop the others.
  Task<void> run();
  // Resolves once no run is in flight (after `stop`, none starts again).
  Task<void> settled();

  // The connection's steps and events that concern workflows.
  void attach(RealtimeHooks& hooks);

 private:
  explicit WorkflowsClient(WorkflowsDeps deps);

  void publish(const std::string& spaceId, std::vector<LoadedWorkflow> workflows);
  const LoadedWorkflow* find(const std::string& spaceId, const std::string& workflowId) const;
  Task<std::optional<std::string>> readText(WorkflowRecord workflow);
  // The channel with its whole member list, refetched; null when it is gone.
  Task<Json> channel(std::string chatId);
  // The channel when the user is one of its members, else raises.
  Task<Json> channelToWrite(std::string chatId);
  Task<Json> encryptText(Json chat, std::string text);
  Task<void> runOnce();
  Task<void> runItem(WorkItem item, std::string asOf);
  Task<void> welcome(const WorkItem& item, Json chat, std::string text);
  Task<void> prepareRuns(const WorkItem& item, Json chat, std::string text, std::string asOf);
  std::string myId() const;

  WorkflowsDeps deps_;
  Snapshot state_;
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t lastListener_ = 0;
  bool stopped_ = false;
  std::optional<Signal> running_;  // settled when the current run ends
  bool again_ = false;
};

}  // namespace velna::core
