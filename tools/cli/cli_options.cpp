/*
 * Turns the argument list into a CliCommand in three passes. It first sorts the words into `--name
 * value` options, the command name (the first other word) and plain arguments. It then checks them
 * against the command's entry in the shape table: which options are allowed, which are required,
 * and how many plain arguments there may be. Finally it copies them into the command's fields by
 * position, reading seq and limit as numbers. Every rejection raises UsageError, so a CliCommand
 * is only returned once all checks pass.
 */
#include "tools/cli/cli_options.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

namespace velna::cli {

namespace {

// How many plain arguments each command takes (at least, at most) and which
// options it needs and which it may take. An option that stands for the
// last plain argument takes its place when given.
struct Shape {
  // Bounds on the number of plain arguments. The option named by insteadOfLast counts as one of
  // them when given.
  std::size_t least;
  std::size_t most;
  std::vector<std::string> required;
  std::vector<std::string> optional;
  // Empty for most commands. Every option key starts with "--", so an empty name is never found
  // among the options and adds nothing to the count.
  std::string insteadOfLast;
};

// Built once, on the first call, and shared by every later parse.
const std::map<std::string, Shape>& shapes() {
  static const std::map<std::string, Shape> table{
      {"sign-in", {0, 0, {"--server", "--email", "--password"}, {}, {}}},
      {"chats", {0, 0, {}, {}, {}}},
      {"open", {1, 1, {}, {"--limit"}, {}}},
      {"send", {2, 2, {}, {"--from-file"}, "--from-file"}},
      {"follow", {0, 1, {}, {}, {}}},
      {"outbox", {0, 0, {}, {}, {}}},
      {"edit", {3, 3, {}, {}, {}}},
      {"react", {3, 3, {}, {}, {}}},
      {"unreact", {3, 3, {}, {}, {}}},
      {"delete", {2, 2, {}, {}, {}}},
      {"hide", {2, 2, {}, {}, {}}},
      {"send-file", {2, 2, {}, {"--caption"}, {}}},
      {"send-voice", {2, 2, {}, {}, {}}},
      {"download", {3, 3, {}, {"--out"}, "--out"}},
      {"uploads", {0, 0, {}, {}, {}}},
      {"workflows", {1, 1, {}, {}, {}}},
      {"create-workflow", {4, 4, {}, {"--recurring", "--at", "--tz", "--weekday"}, {}}},
      {"run-workflows", {0, 0, {}, {}, {}}},
      {"new-chat", {1, 50, {}, {"--title"}, {}}},
      {"thread", {2, 2, {}, {"--limit"}, {}}},
      {"reply", {3, 3, {}, {}, {}}},
      {"remove-from-channel", {3, 3, {}, {}, {}}},
      {"spaces", {0, 0, {}, {}, {}}},
      {"create-space", {1, 1, {}, {}, {}}},
      {"create-channel", {2, 2, {}, {}, {}}},
      {"invite", {1, 1, {}, {}, {}}},
      {"join", {1, 1, {}, {}, {}}},
      {"space-photo", {2, 2, {}, {}, {}}},
  };
  return table;
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The whole text must be digits that fit in Number. "20" gives 20, while "20x", "" and "0" are
// rejected. An overflowing value fails in from_chars. For std::size_t a leading '-' fails to
// parse, and for int64 "-3" parses but fails the `<= 0` test.
template <typename Number>
Number readPositive(const std::string& text, const std::string& what) {
  Number value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
    throw UsageError(what + " needs a whole number above 0.");
  }
  return value;
}

// Commands whose second argument is a message's seq.
bool takesSeq(const std::string& name) {
  // Each of these commands needs at least two plain arguments: `download` counts --out as its
  // third, and its minimum of 3 still leaves two plain words. So plain[1] below always exists for
  // them.
  return name == "edit" || name == "react" || name == "unreact" || name == "delete" || name == "hide" ||
         name == "download" || name == "thread" || name == "reply";
}

}  // namespace

CliCommand parseCommand(std::span<const std::string> arguments, const std::filesystem::path& home) {
  CliCommand command;
  std::map<std::string, std::string> options;
  std::vector<std::string> plain;
  // Options may come before or after the command name. The word after an option is always taken as
  // its value, even if it starts with "--", so `--limit --data` sets limit to "--data".
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.starts_with("--")) {
      if (i + 1 == arguments.size()) throw UsageError(argument + " needs a value.");
      // The index is advanced here so that the value is not also read as a plain argument.
      if (!options.emplace(argument, arguments[++i]).second) throw UsageError(argument + " is given twice.");
    } else if (command.name.empty()) {
      command.name = argument;
    } else {
      plain.push_back(argument);
    }
  }
  if (command.name.empty()) throw UsageError("No command given.");
  const auto shape = shapes().find(command.name);
  if (shape == shapes().end()) throw UsageError("Unknown command: " + command.name);
  for (const auto& [name, value] : options) {
    // Every command accepts --data, because it picks the folder and is not in any shape.
    if (name != "--data" && !listed(shape->second.required, name) && !listed(shape->second.optional, name)) {
      throw UsageError(command.name + " does not take " + name + ".");
    }
  }
  // For example, `send CHAT --from-file F` has 1 plain argument plus 1, which fits 2..2. `send
  // CHAT TEXT --from-file F` makes 3 and is rejected.
  const std::size_t instead = options.contains(shape->second.insteadOfLast) ? 1 : 0;
  if (plain.size() + instead < shape->second.least || plain.size() + instead > shape->second.most) {
    throw UsageError("Wrong number of arguments for " + command.name + ".");
  }
  for (const std::string& name : shape->second.required) {
    if (!options.contains(name)) throw UsageError(command.name + " needs " + name + ".");
  }

  command.data = options.contains("--data") ? std::filesystem::path(options.at("--data"))
                                            : home / ".local" / "share" / "velna-cli";
  // operator[] inserts an empty value for each of these four keys when it is absent, so the
  // options copied into command.options below always hold them.
  command.server = options["--server"];
  command.email = options["--email"];
  command.password = options["--password"];
  command.caption = options["--caption"];
  if (options.contains("--limit")) command.limit = readPositive<std::size_t>(options.at("--limit"), "--limit");
  command.arguments = plain;
  command.options = options;
  if (!plain.empty()) command.chat = plain[0];
  // For seq commands the third plain argument is the text, key or path. For the others it is the
  // second.
  if (takesSeq(command.name)) {
    command.seq = readPositive<std::int64_t>(plain[1], "SEQ");
    if (plain.size() > 2) command.text = plain[2];
  } else if (plain.size() > 1) {
    command.text = plain[1];
  }
  // --out gives `download` its path and replaces any plain path.
  if (options.contains("--out")) command.text = options.at("--out");
  // "-" as the text means standard input for any command, not only `send`. For example,
  // `space-photo SPACE -` also sets linesFrom.
  if (options.contains("--from-file")) {
    command.linesFrom = options.at("--from-file");
  } else if (command.text == "-") {
    command.linesFrom = "-";
  }
  return command;
}

}  // namespace velna::cli
