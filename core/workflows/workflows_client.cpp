/*
 * Keeps each space's workflows as an immutable map snapshot that publish replaces, and tells
 * subscribers after each change. shown turns a snapshot into rows worded for the list. create,
 * update and remove check input, encrypt message text for the channel, call the API and reload the
 * space; create and update then call run. run lets only one pass of the service's work happen at a
 * time, and a request that arrives mid-pass asks for one more pass. Each pass hands items to
 * runItem, which either posts welcomes or prepares encrypted runs. attach connects the realtime
 * hooks through weak pointers.
 */
#include "core/workflows/workflows_client.h"

#include <algorithm>

#include "core/chats/client_id.h"
#include "core/workflows/workflow_wording.h"

namespace velna::core {

namespace {

constexpr int kLastMinute = 24 * 60 - 1;
constexpr int kLastWeekday = 6;

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "héllo" is 6 bytes and 5
// characters.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string trimmed(std::string_view text) {
  // Trims CR and LF as well as blanks and tabs; text that is all whitespace becomes empty.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

std::string checkedName(std::string_view name) {
  std::string kept = trimmed(name);
  if (kept.empty()) throw WorkflowRefused("Give the workflow a name.");
  // The trimmed name is measured in characters, not bytes.
  if (characters(kept) > kWorkflowNameLimit) throw WorkflowRefused("Workflow names can be up to 80 characters.");
  return kept;
}

void checkText(std::string_view text) {
  if (trimmed(text).empty()) throw WorkflowRefused("Write the message the workflow posts.");
  // Length is measured on the untrimmed text, which is what gets encrypted and posted.
  if (characters(text) > kWorkflowTextLimit) throw WorkflowRefused("Workflow messages can be up to 4000 characters.");
}

void checkSchedule(const WorkflowSchedule& schedule) {
  // The same ranges readWorkflow accepts, 0..1439 and 0..6; weekday is checked even when the
  // schedule is not weekly.
  if (schedule.minute < 0 || schedule.minute > kLastMinute || schedule.weekday < 0 ||
      schedule.weekday > kLastWeekday) {
    throw WorkflowRefused("Choose a time between 00:00 and 23:59 and a day of the week.");
  }
}

// The schedule fields of a record; `weekday` only for weekly ones.
void putSchedule(Json& body, const WorkflowSchedule& schedule) {
  // As in reading, an empty tz is written as "UTC", and weekday goes out only for weekly
  // schedules.
  body["repeat"] = repeatName(schedule.repeat);
  body["minute"] = schedule.minute;
  body["tz"] = schedule.tz.empty() ? "UTC" : schedule.tz;
  if (schedule.repeat == WorkflowRepeat::Weekly) body["weekday"] = schedule.weekday;
}

Json workflowTag(const WorkflowRecord& workflow) {
  // Added to posted content so each message names the workflow that sent it.
  return Json{{"id", workflow.id}, {"kind", workflowKindName(workflow.kind)}, {"name", workflow.name}};
}

const Json* memberUser(const Json& chat, std::string_view userId) {
  for (const Json& member : listField(chat, "members")) {
    // A member may be a user object or a wrapper holding "user". The returned pointer points into
    // chat and is valid only while chat lives.
    const Json& user = member.is_object() && member.contains("user") ? member.at("user") : member;
    if (textIs(user, "id", userId)) return &user;
  }
  return nullptr;
}

std::string channelName(const Json& chat) {
  const std::string title = textField(chat, "title");
  // Prefers the title and falls back to the name.
  return title.empty() ? textField(chat, "name") : title;
}

ApiError notAMember() { return ApiError(403, std::string(kJoinToWriteText), std::nullopt, false, std::nullopt); }

}  // namespace

std::shared_ptr<WorkflowsClient> WorkflowsClient::create(WorkflowsDeps deps) {
  // The constructor is private, and shared ownership is needed because subscribe and attach use
  // weak_from_this.
  return std::shared_ptr<WorkflowsClient>(new WorkflowsClient(std::move(deps)));
}

WorkflowsClient::WorkflowsClient(WorkflowsDeps deps)
    : deps_(std::move(deps)), state_(std::make_shared<const std::map<std::string, std::vector<LoadedWorkflow>>>()) {}

void WorkflowsClient::stop() {
  // After stop, publish, run and the hooks all return without acting.
  stopped_ = true;
  listeners_.clear();
}

std::function<void()> WorkflowsClient::subscribe(std::function<void()> changed) {
  // Ids only grow, so an old unsubscribe can never remove a newer listener.
  const std::size_t id = ++lastListener_;
  listeners_.emplace(id, std::move(changed));
  // Holds only a weak pointer, so unsubscribing after the client is gone does nothing.
  return [weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->listeners_.erase(id);
  };
}

void WorkflowsClient::publish(const std::string& spaceId, std::vector<LoadedWorkflow> workflows) {
  if (stopped_) return;
  // Copy-on-write: the map is copied, one space is replaced, and the pointer is swapped. Pointers
  // from find into the old map are valid only until the next publish.
  auto next = std::make_shared<std::map<std::string, std::vector<LoadedWorkflow>>>(*state_);
  (*next)[spaceId] = std::move(workflows);
  state_ = std::move(next);
  // A listener may unsubscribe while being told.
  const auto listeners = listeners_;
  for (const auto& [id, changed] : listeners) changed();
}

std::string WorkflowsClient::myId() const {
  return textField(deps_.messenger->getState()->me, "id");
}

std::optional<std::vector<WorkflowView>> WorkflowsClient::shown(const std::string& spaceId) const {
  // nullopt tells a space never loaded apart from one loaded with no workflows.
  const auto loaded = state_->find(spaceId);
  if (loaded == state_->end()) return std::nullopt;
  const StateSnapshot chats = deps_.messenger->getState();
  const std::string me = textField(chats->me, "id");
  std::vector<WorkflowView> views;
  for (const LoadedWorkflow& workflow : loaded->second) {
    const auto chat = chats->chats.find(workflow.record.chatId);
    const Json none;
    // A chat missing from local state is read through an empty Json.
    const Json& record = chat == chats->chats.end() ? none : chat->second.json();
    const Json* owner = memberUser(record, workflow.record.ownerId);
    const bool mine = workflow.record.ownerId == me;
    const std::string ownerName = owner ? textField(*owner, "display_name") : "";
    // An unknown owner, or one without a display name, is worded as "The owner".
    const OwnerWords words = ownerWords(mine, ownerName.empty() ? "The owner" : ownerName);
    // An instant that does not read gives empty text, and statusText then falls back.
    const std::string next = workflow.record.nextRunAt ? localDateText(*workflow.record.nextRunAt) : "";
    const std::string channel = channelName(record);
    views.push_back({workflow, channel, scheduleText(workflow.record, channel), statusText(workflow.record, words, next),
                     mine});
  }
  return views;
}

const LoadedWorkflow* WorkflowsClient::find(const std::string& spaceId, const std::string& workflowId) const {
  const auto loaded = state_->find(spaceId);
  if (loaded == state_->end()) return nullptr;
  for (const LoadedWorkflow& workflow : loaded->second) {
    if (workflow.record.id == workflowId) return &workflow;
  }
  return nullptr;
}

Task<std::optional<std::string>> WorkflowsClient::readText(WorkflowRecord workflow) {
  // With no definition, the text is unknown.
  if (!workflow.definition.is_object()) co_return std::nullopt;
  // Read as a message of its channel, so the replay record binds the
  // definition's index to this workflow alone.
  Json message{{"id", "workflow:" + workflow.id},
               {"chat_id", workflow.chatId},
               {"seq", 0},
               {"sender_id", workflow.ownerId},
               {"sender_device_id", textField(workflow.definition, "device_id")},
               {"envelope", workflow.definition}};
  // The message uses seq 0 and the device named in the definition as its sender device.
  Task<DecryptOutcome> decrypting = deps_.crypto->decrypt(std::move(message));
  const DecryptOutcome outcome = co_await decrypting;
  // A failed decryption, or content that is not text, also leaves the text unknown.
  if (!outcome.content) co_return std::nullopt;
  const auto* text = std::get_if<TextContent>(&*outcome.content);
  if (!text) co_return std::nullopt;
  co_return text->body;
}

Task<void> WorkflowsClient::load(std::string spaceId) {
  const Answer answer = co_await deps_.api->workflows(spaceId);
  std::vector<LoadedWorkflow> loaded;
  for (WorkflowRecord& record : readWorkflowList(answer.value_or(Json()))) {
    std::optional<std::string> text;
    // One failure leaves that record listed with unknown text and does not stop the others.
    try {
      Task<std::optional<std::string>> reading = readText(record);
      text = co_await reading;
    } catch (const std::exception&) {
      // A key that cannot be read leaves the text unknown, as a missing one.
    }
    loaded.push_back({std::move(record), std::move(text)});
  }
  // Replaces the space's whole list, so workflows the service no longer returns disappear.
  publish(spaceId, std::move(loaded));
}

Task<Json> WorkflowsClient::channel(std::string chatId) {
  // Refreshed first so the member list read afterwards is current.
  Task<void> refreshing = deps_.messenger->refreshChat(chatId);
  co_await refreshing;
  const StateSnapshot state = deps_.messenger->getState();
  const auto chat = state->chats.find(chatId);
  co_return chat == state->chats.end() ? Json() : chat->second.json();
}

Task<Json> WorkflowsClient::channelToWrite(std::string chatId) {
  Json chat;
  try {
    Task<Json> fetching = channel(std::move(chatId));
    chat = co_await fetching;
  } catch (const ApiError& error) {
    // Only a 403 becomes the join-to-write error; every other error passes through unchanged.
    if (error.status == 403) throw notAMember();
    throw;
  }
  // Also refuses when this user is not among the channel's members.
  if (!chat.is_object() || !memberUser(chat, myId())) throw notAMember();
  co_return chat;
}

Task<Json> WorkflowsClient::encryptText(Json chat, std::string text) {
  Json content{{"type", "text"}, {"body", std::move(text)}};
  Task<Json> encrypting = deps_.crypto->encrypt(std::move(chat), std::move(content));
  co_return co_await encrypting;
}

Task<std::string> WorkflowsClient::create(std::string spaceId, NewWorkflow workflow) {
  // All checks come before any network call, and a bad name is reported before bad text.
  const std::string name = checkedName(workflow.name);
  checkText(workflow.text);
  const bool recurring = workflow.kind == WorkflowKind::Recurring;
  if (recurring && !workflow.schedule) throw WorkflowRefused("Choose when the message is posted.");
  if (recurring) checkSchedule(*workflow.schedule);
  Task<Json> fetching = channelToWrite(workflow.chatId);
  Json chat = co_await fetching;
  Json body{{"chat_id", workflow.chatId}, {"kind", workflowKindName(workflow.kind)}, {"name", name}};
  Task<Json> encrypting = encryptText(std::move(chat), workflow.text);
  body["definition"] = co_await encrypting;
  if (recurring) putSchedule(body, *workflow.schedule);
  const Answer answer = co_await deps_.api->createWorkflow(spaceId, body);
  const std::optional<WorkflowRecord> made = readWorkflow(answer.value_or(Json()));
  // Takes the id from a readable record, else the raw "id" field, which may be empty.
  const std::string id = made ? made->id : textField(answer.value_or(Json()), "id");
  Task<void> loading = load(spaceId);
  co_await loading;
  // Run after reloading so the service's work for the new workflow is picked up.
  co_await run();
  co_return id;
}

Task<void> WorkflowsClient::update(std::string spaceId, std::string workflowId, WorkflowChanges changes) {
  // Reloads once when the workflow is not known locally, for example before the list was opened.
  if (!find(spaceId, workflowId)) {
    Task<void> loading = load(spaceId);
    co_await loading;
  }
  const LoadedWorkflow* found = find(spaceId, workflowId);
  if (!found) throw ApiError(404, "This workflow no longer exists.", std::nullopt, false, std::nullopt);
  // Copied because other coroutines can publish during the awaits below and free the map that
  // found points into.
  const LoadedWorkflow current = *found;
  Json body = Json::object();
  if (changes.name) {
    const std::string name = checkedName(*changes.name);
    // Only fields that differ are sent.
    if (name != current.record.name) body["name"] = name;
  }
  // New text is encrypted by this device, which makes the user its owner.
  if (changes.text && changes.text != current.text) {
    checkText(*changes.text);
    Task<Json> fetching = channelToWrite(current.record.chatId);
    Json chat = co_await fetching;
    Task<Json> encrypting = encryptText(std::move(chat), *changes.text);
    body["definition"] = co_await encrypting;
  }
  // Schedule changes are ignored for welcome workflows.
  if (changes.schedule && current.record.kind == WorkflowKind::Recurring && changes.schedule != current.record.schedule) {
    checkSchedule(*changes.schedule);
    Json fields = Json::object();
    putSchedule(fields, *changes.schedule);
    Json was = Json::object();
    if (current.record.schedule) putSchedule(was, *current.record.schedule);
    // Sends only fields that differ. Moving 540 to 545 with the same repeat and tz sends only
    // minute; moving from weekly to daily sends repeat, with no weekday.
    for (const auto& [field, value] : fields.items()) {
      if (!was.contains(field) || was.at(field) != value) body[field] = value;
    }
  }
  if (changes.paused && *changes.paused != current.record.paused) body["paused"] = *changes.paused;
  // With nothing changed no request goes out, but the space is still reloaded and run.
  if (!body.empty()) co_await deps_.api->updateWorkflow(spaceId, workflowId, body);
  Task<void> loading = load(spaceId);
  co_await loading;
  co_await run();
}

Task<void> WorkflowsClient::remove(std::string spaceId, std::string workflowId) {
  // Deletion is not followed by a run.
  co_await deps_.api->deleteWorkflow(spaceId, workflowId);
  Task<void> loading = load(spaceId);
  co_await loading;
}

Task<void> WorkflowsClient::run() {
  if (stopped_) co_return;
  // A pass is already running, so one more is requested, and this call waits until the current run
  // has finished that extra pass too.
  if (running_) {
    again_ = true;
    const Signal current = *running_;
    co_await current;
    co_return;
  }
  // Set before the first await so a concurrent caller sees the run in progress.
  running_.emplace();
  const Signal current = *running_;
  // Each pass fetches the work anew; the loop repeats while calls came in during the previous
  // pass.
  do {
    again_ = false;
    co_await runOnce();
  } while (again_ && !stopped_);
  // Reset before resolving, so woken awaiters that call run start a fresh one.
  running_.reset();
  Signal ended = current;
  ended.resolve({});
}

Task<void> WorkflowsClient::settled() {
  // Returns at once when no run is in progress.
  if (!running_) co_return;
  const Signal current = *running_;
  co_await current;
}

Task<void> WorkflowsClient::runOnce() {
  WorkflowWork work;
  try {
    const Answer answer = co_await deps_.api->workflowWork();
    work = readWorkflowWork(answer.value_or(Json()));
  } catch (const std::exception&) {
    // Offline or refused: the next catch-up or due event asks again.
    co_return;
  }
  for (WorkItem& item : work.items) {
    // stop is checked between items, so a stopped client starts no further work.
    if (stopped_) co_return;
    try {
      // A failing item does not stop the others.
      Task<void> running = runItem(std::move(item), work.asOf);
      co_await running;
    } catch (const std::exception&) {
      // This workflow's turn comes again with the next work.
    }
  }
}

Task<void> WorkflowsClient::runItem(WorkItem item, std::string asOf) {
  Task<std::optional<std::string>> reading = readText(item.workflow);
  const std::optional<std::string> text = co_await reading;
  // Without readable text there is nothing to post, so the item is skipped.
  if (!text) co_return;
  Task<Json> fetching = channel(item.workflow.chatId);
  Json chat = co_await fetching;
  if (!chat.is_object()) co_return;
  if (item.workflow.kind == WorkflowKind::Welcome) {
    // A welcome item with nobody listed does nothing.
    if (item.welcome.empty()) co_return;
    Task<void> welcoming = welcome(item, std::move(chat), *text);
    co_await welcoming;
  } else if (!item.runs.empty() || item.replace) {
    Task<void> preparing = prepareRuns(item, std::move(chat), *text, std::move(asOf));
    co_await preparing;
  }
}

Task<void> WorkflowsClient::welcome(const WorkItem& item, Json chat, std::string text) {
  std::string greeting;
  for (const std::string& userId : item.welcome) {
    // The newcomers' devices are fetched anew, so they get the channel's key.
    Task<void> forgetting = deps_.crypto->forgetDevices(userId);
    co_await forgetting;
    // Only users found among the channel's members are greeted by name: two found give "@Ann @Bo "
    // before the text. Users not found are still mentioned and sent in user_ids.
    if (const Json* user = memberUser(chat, userId)) greeting += "@" + textField(*user, "display_name") + " ";
  }
  Json content{{"type", "text"},
               {"body", greeting + text},
               {"mentions", item.welcome},
               {"workflow", workflowTag(item.workflow)}};
  const std::string chatId = item.workflow.chatId;
  Task<Json> encrypting = deps_.crypto->encrypt(std::move(chat), std::move(content));
  Json envelope = co_await encrypting;
  // Each post gets a fresh random client_id.
  Json body{{"client_id", randomUuid()}, {"envelope", std::move(envelope)}, {"user_ids", item.welcome}};
  co_await deps_.api->postWelcome(item.workflow.id, body);
  // Syncs only when this chat's messages are held locally.
  if (deps_.messenger->getState()->messages.contains(viewKey(chatId))) {
    Task<void> syncing = deps_.messenger->syncChat(chatId);
    co_await syncing;
  }
}

Task<void> WorkflowsClient::prepareRuns(const WorkItem& item, Json chat, std::string text, std::string asOf) {
  // The content is built once and encrypted separately for every run.
  const Json content{{"type", "text"}, {"body", text}, {"workflow", workflowTag(item.workflow)}};
  Json runs = Json::array();
  // Each run is a message of its own: encrypted anew, never one envelope
  // posted twice.
  for (const std::string& instant : item.runs) {
    // chat is passed by copy because the loop reuses it.
    Task<Json> encrypting = deps_.crypto->encrypt(chat, content);
    Json envelope = co_await encrypting;
    runs.push_back(Json{{"client_id", randomUuid()}, {"send_at", instant}, {"envelope", std::move(envelope)}});
  }
  Json body{{"as_of", std::move(asOf)}, {"runs", std::move(runs)}, {"replace", item.replace}};
  // A replace also re-encrypts the definition on this device.
  if (item.replace) {
    Task<Json> encrypting = encryptText(chat, text);
    body["definition"] = co_await encrypting;
  }
  // as_of goes back exactly as the work gave it.
  co_await deps_.api->putWorkflowRuns(item.workflow.id, body);
}

void WorkflowsClient::attach(RealtimeHooks& hooks) {
  const std::weak_ptr<WorkflowsClient> weak = weak_from_this();
  // runDueWorkflows can be awaited. workflowsDue spawns a task instead, and the strong pointer it
  // captures keeps the client alive until the run ends.
  hooks.runDueWorkflows = [weak]() -> Task<void> {
    if (auto self = weak.lock(); self && !self->stopped_) co_await self->run();
  };
  hooks.workflowsDue = [weak](const Json&) {
    auto self = weak.lock();
    if (!self || self->stopped_) return;
    spawn(withCaptures([self]() -> Task<void> { co_await self->run(); }));
  };
  hooks.workflowsUpdated = [weak](const Json& payload) {
    auto self = weak.lock();
    const std::string spaceId = textField(payload, "space_id");
    // Only spaces already loaded are reloaded; others load when their list is opened.
    if (!self || self->stopped_ || !self->state_->contains(spaceId)) return;
    spawn(withCaptures([self, spaceId]() -> Task<void> {
      try {
        Task<void> loading = self->load(spaceId);
        co_await loading;
      } catch (const std::exception&) {
        // The next event or opening of the list loads it again.
      }
    }));
  };
}

}  // namespace velna::core
