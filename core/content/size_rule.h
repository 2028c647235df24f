// Whether a text message fits the most that can be sent, estimated from the
// body before it is encrypted, and which form of a link preview still fits.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/content/content.h"

namespace velna::core {

inline constexpr std::uint64_t kMaxEncryptedSize = 131072;

// The body's length as a JSON string, by the rule every client uses (6 for
// any control character, UTF-16 based widths otherwise).
std::uint64_t jsonStringLength(std::string_view text);

// Estimated size of the encrypted message, in base64 characters.
std::uint64_t estimateEncryptedSize(std::string_view body, std::size_t mentionCount, std::uint64_t extra = 0);

struct SizeCheck {
  double ratio = 0;       // estimate / kMaxEncryptedSize
  bool tooLong = false;   // above 1: cannot be sent
  bool nearLimit = false; // from 0.8: the composer warns
  std::string message;    // the text shown beside the send button, empty below 0.8
};

SizeCheck checkSize(std::string_view body, std::size_t mentionCount, std::uint64_t extra = 0);

// Digit grouping as the interface writes numbers: 12,345.
std::string groupDigits(std::uint64_t value);

// The link preview to attach to an outgoing text: the fetched preview
// (validated against the body) whole when it fits, else without its image
// when it still has a title or description and fits, else none.
std::optional<LinkPreview> previewToAttach(const nlohmann::json& fetched, std::string_view body,
                                           std::size_t mentionCount);

}  // namespace velna::core
