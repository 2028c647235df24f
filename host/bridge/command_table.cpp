/*
 * A fixed, compile-time table of every host command: its name, whether it takes JSON or raw bytes,
 * its named argument types or required headers, and the thread its body runs on. hostCommands
 * exposes the table in order, and findCommand looks an entry up by name.
 */
#include "host/bridge/command_table.h"

#include <array>

namespace velna::host {

namespace {

using enum ArgType;

constexpr ArgSpec kKey[] = {{"key", String}};
constexpr ArgSpec kKeyValue[] = {{"key", String}, {"value", String}};
constexpr ArgSpec kOn[] = {{"on", Boolean}};
constexpr ArgSpec kCount[] = {{"count", U32}};
constexpr ArgSpec kRing[] = {{"title", String}, {"body", String}};
constexpr ArgSpec kInCall[] = {{"inCall", Boolean}};
// Only text is required; url and title may be null or absent, and anchor is an optional rectangle.
constexpr ArgSpec kShare[] = {{"text", String}, {"url", NullableString}, {"title", NullableString},
                              {"anchor", NullableRect}};
constexpr ArgSpec kChannelId[] = {{"id", U32}};
constexpr ArgSpec kName[] = {{"name", String}};
constexpr ArgSpec kSaveFinish[] = {{"id", String}, {"size", Number}};
constexpr ArgSpec kStringId[] = {{"id", String}};
constexpr ArgSpec kSpoolRead[] = {{"id", String}, {"start", U64}, {"end", U64}};

// core surface (begin)
constexpr ArgSpec kCoreCall[] = {{"op", String}, {"args", Object}};
constexpr ArgSpec kCoreWatch[] = {{"slice", String}, {"key", NullableString}, {"channel", U32}};
constexpr ArgSpec kCoreUnwatch[] = {{"channel", U32}};
// core surface (end)

constexpr std::string_view kFetchHeaders[] = {"x-velna-fetch"};

// JSON commands list their arguments and no headers, and they may run on either thread.
constexpr CommandSpec json(std::string_view name, std::span<const ArgSpec> args, RunsOn runsOn) {
  return {name, Payload::Json, args, {}, runsOn};
}
// Raw commands check headers instead of arguments and always run on the I/O runtime.
constexpr CommandSpec raw(std::string_view name, std::span<const std::string_view> headers) {
  return {name, Payload::Raw, {}, headers, RunsOn::IoRuntime};
}

constexpr auto gtk = RunsOn::GtkThread;
constexpr auto io = RunsOn::IoRuntime;

// Static storage keeps the entries at fixed addresses, so the dispatcher and each call can hold
// pointers to them.
constexpr std::array kCommands{
    json("secret_get", kKey, gtk),
    json("secret_set", kKeyValue, gtk),
    json("secret_delete", kKey, gtk),
    json("connect_sources", {}, gtk),
    json("autostart_get", {}, gtk),
    json("autostart_set", kOn, gtk),
    json("set_unread", kCount, gtk),
    json("ring", kRing, gtk),
    json("stop_ring", {}, gtk),
    json("set_in_call", kInCall, gtk),
    json("share", kShare, io),
    raw("api_fetch", kFetchHeaders),
    json("api_fetch_cancel", kChannelId, io),
    json("save_begin", kName, io),
    // save_write and spool_write read "x-velna-save" or "x-velna-id" and
    // "x-velna-offset" themselves: each missing header has its own text.
    raw("save_write", {}),
    json("save_finish", kSaveFinish, io),
    json("save_abort", kStringId, io),
    raw("spool_write", {}),
    json("spool_size", kStringId, io),
    json("spool_read", kSpoolRead, io),
    json("spool_delete", kStringId, io),
    json("spool_ids", {}, io),
    // The core surface: bodies hand the work to the core thread at once.
    json("core_call", kCoreCall, gtk),
    json("core_watch", kCoreWatch, gtk),
    json("core_unwatch", kCoreUnwatch, gtk),
};

}  // namespace

std::span<const CommandSpec> hostCommands() { return kCommands; }

// A linear scan with an exact, case-sensitive comparison; the first match wins, and an unknown
// name gives null.
const CommandSpec* findCommand(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace velna::host
