// Feeds arbitrary lines to both parsers of the media channel: a request
// from the web process and an answer head from the host. Neither may crash,
// and whatever parses must read the same after formatting.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/io/media_channel_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (const auto request = velna::host::parseMediaChannelRequest(line)) {
    if (request->first > request->last) __builtin_trap();
    const std::string text = velna::host::formatMediaChannelRequest(*request);
    const auto again = velna::host::parseMediaChannelRequest(std::string_view(text).substr(0, text.size() - 1));
    if (!again || again->token != request->token || again->id != request->id || again->first != request->first ||
        again->last != request->last) {
      __builtin_trap();
    }
  }
  if (const auto head = velna::host::parseMediaChannelHead(line)) {
    if (head->status < 0 || head->status > 999) __builtin_trap();
    const std::string text = velna::host::formatMediaChannelHead(*head);
    const auto again = velna::host::parseMediaChannelHead(std::string_view(text).substr(0, text.size() - 1));
    if (!again || again->status != head->status || again->size != head->size || again->length != head->length) {
      __builtin_trap();
    }
  }
  return 0;
}
