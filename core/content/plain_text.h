// Parsed bodies as plain text (previews, notifications, search, copying),
// and the first link of a body (the one a link preview is fetched for).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/content/dialect.h"

namespace velna::core {

// With `withAddresses`, a link whose text is not its address is followed by
// " (" address ")".
std::string plainText(const Inlines& inlines, bool withAddresses);
std::string plainText(const Blocks& blocks, bool withAddresses);

// A plain body as it stands; a formatted body parsed and rendered.
std::string bodyPlainText(std::string_view body, TextFormat format, std::span<const MentionName> mentions,
                          bool withAddresses);

// The first http or https link node, or bare "www." link inside text (as an
// https address): paragraphs and quotes in order, lists breadth-first by
// item, code blocks skipped.
std::optional<std::string> firstLink(const Blocks& blocks);

}  // namespace velna::core
