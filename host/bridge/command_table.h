// The host commands the page may call: names, argument contracts and where
// their bodies run.
#pragma once

#include <span>
#include <string_view>

namespace velna::host {

enum class ArgType {
  String,
  Boolean,
  U32,
  U64,
  Number,
  Object,
  NullableString,  // a string, or null/absent
  NullableRect,    // an object of the numbers x, y, width, height, or null/absent
};

struct ArgSpec {
  std::string_view name;
  ArgType type;
};

enum class Payload { Json, Raw };

// Commands that only touch host state run on the GTK thread, one at a time;
// commands that wait on the network, the disk or another program run on the
// I/O runtime.
enum class RunsOn { GtkThread, IoRuntime };

struct CommandSpec {
  std::string_view name;
  Payload payload;
  std::span<const ArgSpec> args;        // JSON commands: named arguments
  std::span<const std::string_view> headers;  // raw commands: required "x-velna-" headers
  RunsOn runsOn;
};

// Every host command, in table order.
std::span<const CommandSpec> hostCommands();

// The command named exactly `name`, or null.
const CommandSpec* findCommand(std::string_view name);

}  // namespace velna::host
