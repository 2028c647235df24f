// Link addresses in message text: the check every link address must pass,
// bare links (shown as links) and bare "www." links (used for link previews
// and search only).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/work_budget.h"

namespace velna::core {

inline constexpr std::size_t kMaxAddress = 4096;

// After trimming: at most kMaxAddress characters, no control, zero-width or
// direction characters, none of < > " \, and http(s)://host... or
// mailto:local@domain...
bool isValidAddress(std::string_view address);
bool isValidAddress(std::u32string_view address);

// Length of the bare http://, https:// or mailto: link that starts at `at`
// (trailing punctuation cut off), or 0 when none does. The characters looked
// at are charged to `budget` when one is given.
std::size_t bareLinkLength(std::u32string_view text, std::size_t at, WorkBudget* budget = nullptr);

// Length of the bare "www." link that starts at `at`, or 0.
std::size_t wwwLinkLength(std::u32string_view text, std::size_t at, WorkBudget* budget = nullptr);

// Every bare "www." link of a text, in order (on hostile text, those found
// within a linear work budget).
std::vector<std::string> findWwwLinks(std::string_view text);

}  // namespace velna::core
