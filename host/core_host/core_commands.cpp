/*
 * Installs the bodies of core_call, core_watch and core_unwatch. Each body runs on the GTK thread
 * and hands its work to the core thread through withSurface, answering with kCoreUnavailable when
 * no surface is given. Calls run as spawned coroutines. Watches live in one map shared by the
 * bodies and keyed by channel, and each watch forwards new values into its channel with
 * sendLatest.
 */
#include "host/core_host/core_commands.h"

#include <cstdint>
#include <map>
#include <memory>

namespace velna::host {

namespace {

// The watches the page holds, by channel. Touched on the core thread only.
using Watches = std::map<std::uint32_t, std::function<void()>>;

std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Exceptions from starting the call and from awaiting it both become the failure answer.
core::Task<void> answerCall(core::Surface& surface, std::string op, nlohmann::json args, Reply reply) {
  try {
    core::Task<core::Json> running = surface.call(std::move(op), std::move(args));
    core::Json result = co_await running;
    reply(std::move(result));
  } catch (const std::exception& error) {
    reply(Failure{error.what()});
  }
}

void stopWatch(Watches& watches, std::uint32_t channel) {
  const auto found = watches.find(channel);
  if (found == watches.end()) return;
  // Moving the function out before erasing the entry keeps it alive for the call below.
  const std::function<void()> stop = std::move(found->second);
  watches.erase(found);
  stop();
}

}  // namespace

void installCoreCommands(Dispatcher& dispatcher, Channels& channels, CoreHost& core) {
  // Shared by the three bodies, so it outlives this function.
  auto watches = std::make_shared<Watches>();

  dispatcher.handle("core_call", [&core](Call call, Reply reply) {
    // The arguments have already passed the contract, so op is a string and get cannot fail here.
    std::string op = call.args["op"].get<std::string>();
    core.withSurface([op = std::move(op), args = std::move(call.args["args"]), reply](core::Surface* surface) {
      if (surface == nullptr) {
        reply(Failure{std::string(kCoreUnavailable)});
        return;
      }
      core::spawn(answerCall(*surface, op, args, reply));
    });
  });

  dispatcher.handle("core_watch", [&core, &channels, watches](Call call, Reply reply) {
    const auto channel = call.args["channel"].get<std::uint32_t>();
    // The channel is opened on the GTK thread before the core work, so the page may start pulling
    // before the watch exists.
    if (!channels.open(channel)) {
      reply(Failure{"Too many channels are open."});
      return;
    }
    std::string slice = call.args["slice"].get<std::string>();
    // An absent key is treated like null.
    nlohmann::json key = call.args.contains("key") ? call.args["key"] : nlohmann::json(nullptr);
    core.withSurface([&channels, watches, channel, slice = std::move(slice), key = std::move(key),
                      reply](core::Surface* surface) {
      if (surface == nullptr) {
        reply(Failure{std::string(kCoreUnavailable)});
        return;
      }
      // A second watch on the same channel replaces the first.
      stopWatch(*watches, channel);
      try {
        // Every message is the whole value: a page behind on pulling gets
        // only the latest.
        (*watches)[channel] = surface->watch(slice, key, [&channels, channel](const core::Json& value) {
          channels.sendLatest(channel, {ChannelMessage::Kind::Json, jsonText(value)});
        });
      } catch (const std::exception& error) {
        reply(Failure{error.what()});
        return;
      }
      reply(nlohmann::json(nullptr));
    });
  });

  dispatcher.handle("core_unwatch", [&core, &channels, watches](Call call, Reply reply) {
    const auto channel = call.args["channel"].get<std::uint32_t>();
    // Runs even when the surface is null: stopping needs only the map, and the answer is null
    // either way.
    core.withSurface([&channels, watches, channel, reply](core::Surface*) {
      stopWatch(*watches, channel);
      channels.close(channel);
      reply(nlohmann::json(nullptr));
    });
  });
}

}  // namespace velna::host
