/*
 * Thread commands first turn CHAT and SEQ into a root message id by paging the chat's history
 * through messageIdAt. `reply` then sends a text message with that root. `thread` opens the
 * thread, loads older pages until it has at least --limit replies or there are no more, and prints
 * the newest --limit of them as `open` lines.
 */
#include "tools/cli/cli_threads.h"

#include "tools/cli/cli_commands.h"
#include "tools/cli/cli_output.h"
#include "tools/cli/message_lookup.h"
#include "tools/cli/row_text.h"

namespace velna::cli {
namespace {

// The predicate stops the paging once the view holds at least `limit` rows.
core::Task<int> printThread(RunningClient& running, const CliCommand& command, std::string rootId, std::FILE* out) {
  const std::size_t limit = command.limit;
  co_await openWithOlder(running.messenger(), command.chat, rootId,
                         [limit](const core::View& view) { return view.size() < limit; });
  const core::StateSnapshot state = running.messenger().getState();
  const auto view = state->messages.find(core::viewKey(command.chat, rootId));
  // A copy of the rows, or an empty view, in which case nothing is printed.
  const core::View rows = view == state->messages.end() ? core::View() : *view->second;
  const auto chat = state->chats.find(command.chat);
  const core::Json chatRecord = chat == state->chats.end() ? core::Json::object() : chat->second.json();
  // Only the newest `limit` rows are printed. For example, with limit 20 and 35 rows, first is 15
  // and rows 15 to 34 are printed.
  const std::size_t first = rows.size() > limit ? rows.size() - limit : 0;
  for (std::size_t i = first; i < rows.size(); ++i) printLine(out, messageLine(chatRecord, rows[i]));
  co_return kExitOk;
}

// The reply gets no client id and no mentions. A refused reply exits with kExitRefused; "sent" and
// "queued" both exit with kExitOk.
core::Task<int> reply(RunningClient& running, const CliCommand& command, std::string rootId, std::FILE* out) {
  std::string chatId = command.chat;
  core::Json content{{"type", "text"}, {"body", command.text}};
  core::SendOptions options{.clientId = {}, .threadRoot = std::move(rootId), .mentions = {}};
  const core::SendOutcome outcome =
      co_await running.messenger().send(std::move(chatId), std::move(content), std::move(options));
  printLine(out, core::outcomeName(outcome));
  co_return outcome == core::SendOutcome::Refused ? kExitRefused : kExitOk;
}

}  // namespace

bool isThreadCommand(const std::string& name) { return name == "thread" || name == "reply"; }

// The root is looked up before either command, so an unknown seq fails here with nothing sent.
core::Task<int> runThreadCommand(RunningClient& running, const CliCommand& command, std::FILE* out) {
  std::string rootId = co_await messageIdAt(running.messenger(), command.chat, command.seq);
  if (command.name == "reply") co_return co_await reply(running, command, std::move(rootId), out);
  co_return co_await printThread(running, command, std::move(rootId), out);
}

}  // namespace velna::cli
