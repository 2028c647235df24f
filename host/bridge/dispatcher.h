// Routes a call to its command's body and guarantees exactly one answer.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "host/bridge/command_table.h"

namespace velna::host {

struct Failure {
  std::string text;
};
struct RawBytes {
  std::string bytes;
};
// A JSON value, raw bytes, or one plain failure text.
using Answer = std::variant<nlohmann::json, RawBytes, Failure>;

struct Call {
  const CommandSpec* command = nullptr;
  nlohmann::json args;                        // JSON commands: the decoded arguments
  std::string raw;                            // raw commands: the payload
  std::map<std::string, std::string> headers;  // lower-case names
  bool isRaw = false;                          // the page sent raw bytes rather than JSON
};

// Delivers one answer; copies share one slot, so only the first answer
// counts. If every copy is dropped unanswered, the call fails with a text
// saying so rather than leaving the page waiting forever.
class Reply {
 public:
  Reply(std::string command, std::function<void(Answer)> deliver);
  void operator()(Answer answer) const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

using CommandBody = std::function<void(Call, Reply)>;

class Dispatcher {
 public:
  // `postIo` runs a task on the I/O runtime.
  explicit Dispatcher(std::function<void(std::function<void()>)> postIo);

  // Installs the body of a command of the table (or of an internal command
  // with its own spec). A command with no body answers "not available yet".
  void handle(std::string_view name, CommandBody body);
  // Shorthand for bodies that answer at once.
  void handleNow(std::string_view name, std::function<Answer(const Call&)> body);
  void addInternal(const CommandSpec& spec, CommandBody body);

  // Checks the call against its command's contract, then runs the body on
  // the command's thread. Called on the GTK thread.
  void dispatch(std::string_view name, std::string payload, bool isRaw, std::map<std::string, std::string> headers,
                Reply reply) const;

 private:
  struct Entry {
    const CommandSpec* spec;
    CommandBody body;
  };
  const Entry* find(std::string_view name) const;

  std::function<void(std::function<void()>)> postIo_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace velna::host
