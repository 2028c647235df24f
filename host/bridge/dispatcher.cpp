/*
 * Reply wraps one shared Slot, so every copy of a reply delivers at most one answer, and the
 * slot's destructor supplies a failure when none was given. Dispatcher keeps one entry per command
 * name and starts every table command on a placeholder body. dispatch checks the payload against
 * the spec, then runs the body inline on the GTK thread or posts it to the I/O runtime.
 */
#include "host/bridge/dispatcher.h"

#include <atomic>
#include <utility>

#include "host/bridge/arguments.h"

namespace velna::host {

struct Reply::Slot {
  std::string command;
  std::function<void(Answer)> deliver;
  std::atomic<bool> answered{false};

  void answer(Answer value) {
    // exchange lets the first answer win even when copies answer from different threads.
    if (answered.exchange(true)) return;
    deliver(std::move(value));
  }
  // This runs when the last Reply copy is released, so a body that drops its reply still answers.
  ~Slot() {
    if (!answered.load()) deliver(Failure{"The command " + command + " ended without an answer."});
  }
};

Reply::Reply(std::string command, std::function<void(Answer)> deliver)
    : slot_(std::make_shared<Slot>(std::move(command), std::move(deliver))) {}

void Reply::operator()(Answer answer) const { slot_->answer(std::move(answer)); }

Dispatcher::Dispatcher(std::function<void(std::function<void()>)> postIo) : postIo_(std::move(postIo)) {
  for (const auto& spec : hostCommands()) {
    entries_.emplace(std::string(spec.name), Entry{&spec, [](Call, Reply reply) {
                                                     reply(Failure{"not available yet"});
                                                   }});
  }
}

void Dispatcher::handle(std::string_view name, CommandBody body) {
  auto it = entries_.find(name);
  // A name outside the entries is ignored, so handle cannot add commands; only addInternal does
  // that.
  if (it != entries_.end()) it->second.body = std::move(body);
}

void Dispatcher::handleNow(std::string_view name, std::function<Answer(const Call&)> body) {
  handle(name, [body = std::move(body)](Call call, Reply reply) { reply(body(call)); });
}

void Dispatcher::addInternal(const CommandSpec& spec, CommandBody body) {
  // The entry keeps a pointer to spec, so spec must outlive the dispatcher.
  entries_.insert_or_assign(std::string(spec.name), Entry{&spec, std::move(body)});
}

const Dispatcher::Entry* Dispatcher::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

void Dispatcher::dispatch(std::string_view name, std::string payload, bool isRaw,
                          std::map<std::string, std::string> headers, Reply reply) const {
  const Entry* entry = find(name);
  if (entry == nullptr) {
    reply(Failure{unknownCommandText(name)});
    return;
  }
  Call call{entry->spec, {}, {}, {}};
  try {
    if (entry->spec->payload == Payload::Json) {
      call.args = decodeArguments(*entry->spec, payload, isRaw);
    } else {
      if (payload.size() > kMaxRawPayload) {
        throw BridgeError("The payload of the command " + std::string(name) + " is too large.");
      }
      // Header names are matched exactly, so the caller's map must use lower-case keys.
      for (auto header : entry->spec->headers) {
        if (!headers.contains(std::string(header))) {
          throw BridgeError("The command " + std::string(name) + " needs the header \"" + std::string(header) + "\".");
        }
      }
      call.raw = std::move(payload);
      call.headers = std::move(headers);
      call.isRaw = isRaw;
    }
  } catch (const BridgeError& error) {
    reply(Failure{error.what()});
    return;
  }

  // A body that throws answers with the exception's text.
  auto run = [](const CommandBody& body, Call&& bodyCall, const Reply& bodyReply) {
    try {
      body(std::move(bodyCall), bodyReply);
    } catch (const std::exception& error) {
      // If the body answered before throwing, the slot drops this failure.
      bodyReply(Failure{error.what()});
    }
  };
  if (entry->spec->runsOn == RunsOn::GtkThread) {
    run(entry->body, std::move(call), reply);
    return;
  }
  // The task holds its own copy of the body, so a later handle does not change a call that is
  // already queued.
  postIo_([run, body = entry->body, call = std::move(call), reply = std::move(reply)]() mutable {
    run(body, std::move(call), reply);
  });
}

}  // namespace velna::host
