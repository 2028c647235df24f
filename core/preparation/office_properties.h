// The document properties of Word and PowerPoint files: docProps/app.xml
// (page or slide count) and docProps/core.xml (title), read from untrusted
// XML with a bounded scan instead of a full parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velna::core {

// The text of the first element named `name` (its qualified name, or its
// local name when `name` has no prefix), with character references and the
// five named entities decoded; nothing when there is none or it is not
// closed. Text inside nested elements is skipped.
std::optional<std::string> xmlElementText(std::string_view xml, std::string_view name);

// A whole number from 0 to 100,000 written in an element of `xml`.
std::optional<std::int64_t> xmlElementCount(std::string_view xml, std::string_view name);

}  // namespace velna::core
