// The content a forward sends: only text, media, location and contact can
// be forwarded.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/content/content.h"

namespace velna::core {

inline constexpr std::string_view kCannotForward = "This message cannot be forwarded.";

// A content operation refused with a text for the user.
struct ContentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The latest edit of the message being forwarded, when it was edited.
struct EditState {
  std::string body;
  TextFormat format = TextFormat::Plain;
};

// Throws ContentError(kCannotForward) for any other type.
Content forwardedContent(const Content& original, const std::optional<EditState>& edit = std::nullopt);

}  // namespace velna::core
