// Poll tallies from the vote messages of a conversation, the choice a tap
// makes, and the poll's summary line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/content.h"

namespace velna::core {

inline constexpr std::string_view kVoteFailed = "That vote did not go through.";

struct PollRow {
  std::uint64_t seq = 0;  // 0 while not confirmed
  std::string_view senderId;
  bool deleted = false;
  const Content* content = nullptr;
};

struct PollTally {
  std::vector<std::size_t> counts;           // per option
  std::size_t people = 0;                    // senders with a non-empty choice
  std::vector<std::int64_t> viewerChoice;    // ascending
};

// Each sender's latest vote for the poll (by seq, unconfirmed rows last)
// replaces their earlier one.
PollTally tallyPoll(std::string_view pollMessageId, const PollContent& poll, std::span<const PollRow> rows,
                    std::string_view viewerId);

// The whole new choice to send when the viewer taps an option.
std::vector<std::int64_t> choiceAfterTap(std::span<const std::int64_t> current, std::int64_t tapped, bool multiple);

std::string pollSummary(std::size_t people);

}  // namespace velna::core
