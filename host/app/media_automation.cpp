/*
 * Registers an internal dispatcher command that turns its JSON arguments into a sealed stream
 * description and opens it through the desktop media outlet, replying with whatever openStream
 * returns. The handler runs on the I/O runtime. Any failure to decode or to open is thrown, and
 * the dispatcher reports it.
 */
#include "host/app/media_automation.h"

#include <algorithm>
#include <cstdint>

#include "core/primitives/base64.h"
#include "host/io/media_streams.h"

namespace velna::host {

namespace {

// The command's declared argument names and types; the handler reads exactly these six keys.
constexpr ArgSpec kStreamArgs[] = {{"url", ArgType::String},  {"fileKey", ArgType::String},
                                   {"iv", ArgType::String},   {"size", ArgType::U64},
                                   {"chunkSize", ArgType::U64}, {"mime", ArgType::String}};
constexpr CommandSpec kStreamOpen{"__media_stream_open", Payload::Json, kStreamArgs, {}, RunsOn::IoRuntime};

core::SecretBytes decoded(const nlohmann::json& text) {
  // Lenient Base64 is accepted. Text that still fails to decode becomes the not-playable error
  // instead of a decoding message.
  auto bytes = core::base64Decode(text.get_ref<const std::string&>(), core::Base64Form::Lenient);
  if (!bytes) throw MediaStreamError(std::string(kMediaNotPlayableText));
  return std::move(*bytes);
}

}  // namespace

void installMediaAutomation(Dispatcher& dispatcher, DesktopMediaOutlet& outlet) {
  // A refusal throws; the dispatcher answers with its text.
  dispatcher.addInternal(kStreamOpen, [&outlet](Call call, Reply reply) {
    const auto& args = call.args;
    const core::SecretBytes iv = decoded(args["iv"]);
    // A chunk size past 32 bits stays too large rather than wrapping.
    const auto chunkSize = std::min<std::uint64_t>(args["chunkSize"].get<std::uint64_t>(), UINT32_MAX);
    const core::SealedStream stream{.url = args["url"].get<std::string>(),
                                    .fileKey = decoded(args["fileKey"]),
                                    .iv = core::Bytes(iv.view().begin(), iv.view().end()),
                                    .chunkSize = static_cast<std::uint32_t>(chunkSize),
                                    .size = args["size"].get<std::uint64_t>(),
                                    .mime = args["mime"].get<std::string>()};
    reply(outlet.openStream(stream));
  });
}

}  // namespace velna::host
