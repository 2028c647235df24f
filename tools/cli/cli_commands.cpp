#include "tools/cli/cli_commands.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/api/api_client.h"
#include "core/api/relay_transport.h"
#include "core/api/transport.h"
#include "core/chats/records.h"
#include "core/media/media_texts.h"
#include "core/primitives/random.h"
#include "core/runtime/deferred.h"
#include "core/runtime/event_loop.h"
#include "core/store/sealed_record.h"
#include "tools/cli/cli_account.h"
#include "tools/cli/cli_people.h"
#include "tools/cli/cli_channel_members.h"
#include "tools/cli/cli_spaces.h"
#include "tools/cli/cli_threads.h"
#include "tools/cli/cli_workflows.h"
#include "tools/cli/message_lines.h"
#include "tools/cli/message_lookup.h"
#include "tools/cli/row_text.h"
#include "tools/cli/running_client.h"

namespace velna::cli {

namespace {

using core::Json;
using core::Task;

constexpr std::string_view kLoginClient = "native";

void printLine(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

Json chatIn(const core::StateSnapshot& state, const std::string& chatId) {
  const auto chat = state->chats.find(chatId);
  return chat == state->chats.end() ? Json::object() : chat->second.json();
}

Task<int> listChats(RunningClient& running, std::FILE* out) {
  co_await running.messenger().refreshChats();
  co_await running.spaces()->refreshSpaces();
  const core::StateSnapshot state = running.messenger().getState();
  for (const std::string& id : state->chatOrder) {
    // A channel's line ends with its space.
    const std::string space = spaceColumn(*state, id);
    printLine(out, chatLine(state->chats.at(id), running.myId()) + (space.empty() ? "" : "\t" + printable(space)));
  }
  co_return kExitOk;
}

Task<int> openChat(RunningClient& running, const CliCommand& command, std::FILE* out) {
  std::exception_ptr failure;
  try {
    // The first page may be shorter than asked for: older pages fill it up.
    const std::size_t limit = command.limit;
    const std::string noThread;
    co_await openWithOlder(running.messenger(), command.chat, noThread,
                           [limit](const core::View& view) { return view.size() < limit; });
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  const core::StateSnapshot state = running.messenger().getState();
  const auto view = state->messages.find(core::viewKey(command.chat));
  const core::View rows = view == state->messages.end() ? core::View() : *view->second;
  const Json chat = chatIn(state, command.chat);
  const std::size_t first = rows.size() > command.limit ? rows.size() - command.limit : 0;
  for (std::size_t i = first; i < rows.size(); ++i) printLine(out, messageLine(chat, rows[i]));
  if (failure) std::rethrow_exception(failure);
  co_return kExitOk;
}

Task<int> sendText(RunningClient& running, const CliCommand& command, std::FILE* out) {
  std::string chatId = command.chat;
  Json content{{"type", "text"}, {"body", command.text}};
  core::SendOptions options;
  const core::SendOutcome outcome = co_await running.messenger().send(std::move(chatId), std::move(content), options);
  printLine(out, core::outcomeName(outcome));
  co_return outcome == core::SendOutcome::Refused ? kExitRefused : kExitOk;
}

// The burst is queued as a whole before the first one goes out, as when
// several are sent at once in the window.
Task<int> sendLines(RunningClient& running, const CliCommand& command, const std::vector<std::string>& lines,
                    std::FILE* out) {
  std::vector<Json> contents;
  for (const std::string& line : lines) contents.push_back(Json{{"type", "text"}, {"body", line}});
  std::string chatId = command.chat;
  const std::vector<core::SendOutcome> outcomes =
      co_await running.messenger().sendAll(std::move(chatId), std::move(contents));
  for (const core::SendOutcome outcome : outcomes) printLine(out, core::outcomeName(outcome));
  const bool refused = std::find(outcomes.begin(), outcomes.end(), core::SendOutcome::Refused) != outcomes.end();
  co_return refused ? kExitRefused : kExitOk;
}

// Sends what earlier runs left in the outbox, then lists what still waits:
// chat, client id and kind, one a line.
Task<int> sendUnsent(RunningClient& running, std::FILE* out) {
  co_await running.messenger().flush();
  core::Outbox kept(running.messenger().store());
  const std::vector<core::OutboxItem> waiting = co_await kept.items();
  for (const core::OutboxItem& item : waiting) {
    printLine(out, printable(item.chatId) + "\t" + printable(item.clientId) + "\t" +
                       std::string(core::kindName(item.kind)));
  }
  co_return waiting.empty() ? kExitOk : kExitWaiting;
}

// `edit`, `react`, `unreact`, `delete` and `hide`: prints the outcome ("sent",
// "queued" or "refused" for the relations, "deleted" or "hidden").
Task<int> changeMessage(RunningClient& running, const CliCommand& command, std::FILE* out) {
  core::MessengerClient& messenger = running.messenger();
  std::string id = co_await messageIdAt(messenger, command.chat, command.seq);
  std::string chatId = command.chat;
  std::string outcome;
  if (command.name == "edit") {
    std::string body = command.text;
    std::vector<std::string> noMentions;
    const core::SendOutcome edited = co_await messenger.edit(std::move(chatId), std::move(id), std::move(body),
                                                             std::nullopt, std::move(noMentions));
    outcome = core::outcomeName(edited);
  } else if (command.name == "react" || command.name == "unreact") {
    std::string key = command.text;
    const core::Reaction change = command.name == "unreact" ? core::Reaction::Remove : core::Reaction::Add;
    const core::SendOutcome reacted = co_await messenger.react(std::move(chatId), std::move(id), std::move(key), change);
    outcome = core::outcomeName(reacted);
  } else if (command.name == "delete") {
    std::vector<std::string> ids{std::move(id)};
    co_await messenger.deleteForEveryone(std::move(chatId), std::move(ids));
    outcome = "deleted";
  } else {
    std::vector<std::string> ids{std::move(id)};
    co_await messenger.hideMessages(std::move(chatId), std::move(ids));
    outcome = "hidden";
  }
  printLine(out, outcome);
  co_return outcome == "refused" ? kExitRefused : kExitOk;
}

// An upload that failed because the service could not be reached at all,
// not because anything refused it.
bool waitsForConnection(const core::UploadItem& item) {
  return item.status == core::UploadStatus::Failed && !item.ref &&
         (item.error == core::kNoAnswerText || item.error == core::media_texts::kInterrupted);
}

// The type of a recording handed to `send-voice`, from its extension.
std::string recordingType(const std::filesystem::path& path) {
  static const std::map<std::string, std::string> types{
      {".webm", "audio/webm"}, {".ogg", "audio/ogg"}, {".opus", "audio/ogg"},
      {".m4a", "audio/mp4"},   {".mp3", "audio/mpeg"}, {".wav", "audio/wav"}};
  const auto found = types.find(path.extension().string());
  return found == types.end() ? "" : found->second;
}

// `send-file` and `send-voice`: prepares the file (location data removed;
// a voice message gets its duration and waveform), sends it and prints
// "sent" once its message is in the outbox.
Task<int> sendFile(RunningClient& running, const CliCommand& command, std::FILE* out) {
  core::MediaClient& media = running.media();
  core::PrepareOptions options{.name = std::filesystem::path(command.text).filename().string(),
                               .mime = command.name == "send-voice" ? recordingType(command.text) : "",
                               .asFile = false,
                               .smaller = false,
                               .voice = command.name == "send-voice"};
  const core::PreparedView prepared = co_await media.prepareFile(command.text, std::move(options));
  std::vector<core::AttachmentToSend> items{
      {prepared.id, command.caption.empty() ? std::nullopt : std::optional<std::string>(command.caption)}};
  const std::vector<std::string> ids = co_await media.send(command.chat, "", std::nullopt, std::move(items));
  bool kept = false;
  for (const std::string& id : ids) {
    std::exception_ptr failure;
    try {
      co_await media.queue().whenSent(id);
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    // Without the service the file stays in the queue, as `send` keeps a
    // message: `uploads` goes on with it later.
    const std::optional<core::UploadView> left = media.queue().get(id);
    if (failure && !(left && waitsForConnection(left->item))) std::rethrow_exception(failure);
    kept = kept || failure != nullptr;
  }
  printLine(out, kept ? "queued" : "sent");
  co_return kExitOk;
}

// `uploads`: goes on with the attachments an earlier run left (a multipart
// upload sends only its missing parts; one that failed for want of the
// service is tried again), waits until each is sent or has failed, and
// lists the failed ones with their texts.
Task<int> finishUploads(RunningClient& running, std::FILE* out) {
  core::UploadQueue& queue = running.media().queue();
  for (const core::UploadView& left : queue.list()) {
    if (waitsForConnection(left.item)) co_await queue.retry(left.item.id);
  }
  co_await queue.whenIdle();
  int code = kExitOk;
  for (const core::UploadView& left : queue.list()) {
    printLine(out, printable(left.item.id) + "\tfailed\t" + printable(left.item.error.value_or("")));
    code = kExitWaiting;
  }
  co_return code;
}

// `download`: writes the decrypted file of the message with SEQ to PATH and
// prints its size.
Task<int> downloadFile(RunningClient& running, const CliCommand& command, std::FILE* out) {
  const std::string id = co_await messageIdAt(running.messenger(), command.chat, command.seq);
  const core::PlainFile file = co_await running.media().download(command.chat, id);
  std::FILE* target = std::fopen(command.text.c_str(), "wb");
  if (!target) throw std::runtime_error("The file could not be saved. Try again.");
  const std::size_t wrote = std::fwrite(file->view().data(), 1, file->size(), target);
  const bool closed = std::fclose(target) == 0;
  if (wrote != file->size() || !closed) throw std::runtime_error("The file could not be saved. Try again.");
  printLine(out, std::to_string(file->size()));
  co_return kExitOk;
}

// A row still waiting for its key is decrypted again when the key arrives;
// `follow` prints it then.
bool waitingForKey(const Json& row) {
  const std::string problem = row.value("problem", std::string());
  return problem == "missing_key" || problem == "lost";
}

std::int64_t seqOf(const Json& row) { return row.value("seq", std::int64_t{0}); }

// Prints each message confirmed after it began, own ones too, until the
// session ends; without a chat, also those of chats that appear meanwhile.
Task<int> follow(RunningClient& running, const CliCommand& command, std::FILE* out, std::FILE* err) {
  core::MessengerClient& messenger = running.messenger();
  std::vector<std::string> chats;
  if (command.chat.empty()) {
    co_await messenger.refreshChats();
    chats = messenger.getState()->chatOrder;
  } else {
    chats.push_back(command.chat);
  }
  struct Followed {
    std::int64_t before = 0;  // the newest seq when following began
    std::set<std::int64_t> printed;
  };
  std::map<std::string, Followed> followed;
  for (std::string chatId : chats) {
    const std::string key = core::viewKey(chatId);
    co_await messenger.openChat(std::move(chatId));
    const core::StateSnapshot state = messenger.getState();
    const auto view = state->messages.find(key);
    Followed& entry = followed[key];
    if (view == state->messages.end()) continue;
    for (const Json& row : *view->second) entry.before = std::max(entry.before, seqOf(row));
  }
  const bool everyChat = command.chat.empty();
  const auto show = [&followed, &messenger, everyChat, out](const core::StateSnapshot& state) {
    // A chat that appears while following is followed from its start.
    for (const auto& [chatId, chat] : state->chats) {
      if (!everyChat || !followed.try_emplace(core::viewKey(chatId)).second) continue;
      core::spawn(core::withCaptures([client = messenger.shared_from_this(), chatId = chatId]() -> Task<void> {
        try {
          std::string id = chatId;
          co_await client->openChat(std::move(id));
        } catch (const std::exception&) {
          // The view is loaded before its first page; the next message fills it in.
        }
      }));
    }
    for (auto& [key, entry] : followed) {
      const auto view = state->messages.find(key);
      if (view == state->messages.end()) continue;
      const std::string chatId(core::chatOfView(key));
      const Json chat = chatIn(state, chatId);
      for (const Json& row : *view->second) {
        const std::int64_t seq = seqOf(row);
        if (seq <= entry.before || entry.printed.contains(seq) || waitingForKey(row)) continue;
        printLine(out, printable(chatId) + "\t" + messageLine(chat, row));
        entry.printed.insert(seq);
      }
    }
  };
  const std::size_t listener = messenger.subscribe(show);
  show(messenger.getState());
  printLine(err, kFollowing);
  co_await running.ended();
  messenger.unsubscribe(listener);
  co_return kExitFailed;
}

Task<int> runClientCommand(const CliCommand& command, const std::vector<std::string>& lines, std::FILE* out,
                           std::FILE* err) {
  std::optional<CliAccount> account = readAccount(command.data);
  if (!account) {
    printLine(err, kNotSignedIn);
    co_return kExitFailed;
  }
  RunningClient running(command.data, std::move(*account));
  int code = kExitFailed;
  std::exception_ptr failure;
  try {
    co_await running.start();
    if (command.name == "chats") {
      code = co_await listChats(running, out);
    } else if (command.name == "open") {
      code = co_await openChat(running, command, out);
    } else if (command.name == "send" && !command.linesFrom.empty()) {
      code = co_await sendLines(running, command, lines, out);
    } else if (command.name == "send") {
      code = co_await sendText(running, command, out);
    } else if (command.name == "outbox") {
      code = co_await sendUnsent(running, out);
    } else if (command.name == "send-file" || command.name == "send-voice") {
      code = co_await sendFile(running, command, out);
    } else if (command.name == "download") {
      code = co_await downloadFile(running, command, out);
    } else if (command.name == "uploads") {
      code = co_await finishUploads(running, out);
    } else if (isSpaceCommand(command.name)) {
      code = co_await runSpaceCommand(running, command, out);
    } else if (isChannelMemberCommand(command.name)) {
      code = co_await runChannelMemberCommand(running, command, out);
    } else if (isWorkflowCommand(command.name)) {
      code = co_await runWorkflowCommand(running, command, out);
    } else if (isThreadCommand(command.name)) {
      code = co_await runThreadCommand(running, command, out);
    } else if (isPeopleCommand(command.name)) {
      code = co_await runPeopleCommand(running, command, out);
    } else if (command.seq > 0) {
      code = co_await changeMessage(running, command, out);
    } else {
      code = co_await follow(running, command, out, err);
    }
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  co_await running.finish();
  if (running.hasEnded()) {
    printLine(err, kSessionEnded);
    co_return kExitFailed;
  }
  if (failure) std::rethrow_exception(failure);
  co_return code;
}

// Keeps the local store's key when the same user signs in again, so what
// this folder already holds still opens.
core::SecretBytes pickleKeyFor(const std::filesystem::path& folder, const std::string& userId) {
  std::optional<CliAccount> previous = readAccount(folder);
  if (previous && previous->user.at("id") == userId) return std::move(previous->pickleKey);
  return core::randomSecret(core::kPickleKeySize);
}

Task<int> signIn(const CliCommand& command, std::FILE* out, std::FILE* err) {
  core::ApiClient api(command.server, [] { return std::optional<std::string>(); },
                      std::make_shared<core::RelayTransport>());
  const std::string email = command.email;
  const std::string password = command.password;
  const std::string client(kLoginClient);
  const core::Answer answer = co_await api.passwordLogin(email, password, client);
  const Json record = answer.value_or(Json());
  const auto token = record.is_object() && record.contains("token") && record["token"].is_string()
                         ? record["token"].get<std::string>()
                         : std::string();
  const Json user = record.is_object() && record.contains("user") ? record["user"] : Json();
  if (token.empty() || !user.is_object() || !user.contains("id") || !user["id"].is_string()) {
    printLine(err, "The server's answer to the sign-in did not hold a session.");
    co_return kExitFailed;
  }
  const std::string userId = user["id"].get<std::string>();
  CliAccount account{command.server, token, user, pickleKeyFor(command.data, userId)};
  if (writeAccount(command.data, account)) printLine(err, kTestingOnlyNotice);
  // Registers this device now, so others can share keys with it before it
  // first reads a chat.
  RunningClient running(command.data, std::move(account));
  std::exception_ptr failure;
  try {
    co_await running.start();
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  co_await running.finish();
  if (failure) std::rethrow_exception(failure);
  printLine(out, "Signed in.");
  co_return kExitOk;
}

}  // namespace

int runCommand(const CliCommand& command, std::FILE* out, std::FILE* err) {
  try {
    // Read before the loop starts: the core loop never waits on a file.
    const std::vector<std::string> lines = command.linesFrom.empty() ? std::vector<std::string>()
                                                                     : readMessageLines(command.linesFrom);
    return runOnLoop([&]() -> Task<int> {
      if (command.name == "sign-in") co_return co_await signIn(command, out, err);
      co_return co_await runClientCommand(command, lines, out, err);
    });
  } catch (const std::exception& error) {
    printLine(err, error.what());
    return kExitFailed;
  }
}

}  // namespace velna::cli
