/*
 * Tallies a poll from the conversation's vote rows, works out the choice a tap produces, and words
 * the summary line. tallyPoll orders rows by seq with unconfirmed rows last. It then lets each
 * sender's later vote for this poll overwrite the earlier one in a map, and counts options from
 * the surviving choices. choiceOf cleans each vote's option list before it is stored.
 */
#include "core/content/polls.h"

#include <algorithm>
#include <map>

namespace velna::core {

namespace {

// Keeps in-range options in their given order and drops repeats. For a single-choice poll it stops
// after the first kept option. For example, {9, 2, 0} with three options gives {2}: 9 is out of
// range, 2 is kept, then the loop breaks.
std::vector<std::int64_t> choiceOf(const VoteContent& vote, std::size_t optionCount, bool multiple) {
  std::vector<std::int64_t> choice;
  for (const auto option : vote.options) {
    if (option < 0 || static_cast<std::size_t>(option) >= optionCount) continue;
    if (std::find(choice.begin(), choice.end(), option) != choice.end()) continue;
    choice.push_back(option);
    if (!multiple) break;
  }
  return choice;
}

}  // namespace

PollTally tallyPoll(std::string_view pollMessageId, const PollContent& poll, std::span<const PollRow> rows,
                    std::string_view viewerId) {
  std::vector<const PollRow*> ordered;
  for (const auto& row : rows) ordered.push_back(&row);
  std::stable_sort(ordered.begin(), ordered.end(), [](const PollRow* a, const PollRow* b) {
    // Seq 0 maps to UINT64_MAX so unconfirmed rows sort after every confirmed one. stable_sort
    // keeps input order among rows with equal keys.
    const auto key = [](const PollRow* row) { return row->seq == 0 ? UINT64_MAX : row->seq; };
    return key(a) < key(b);
  });
  const bool multiple = poll.multiple.value_or(false);
  std::map<std::string_view, std::vector<std::int64_t>> choices;
  for (const auto* row : ordered) {
    if (row->deleted || row->senderId.empty() || row->content == nullptr) continue;
    const auto* vote = std::get_if<VoteContent>(row->content);
    if (vote == nullptr || vote->pollId != pollMessageId) continue;
    // The last row in sorted order wins. An empty choice also overwrites, which withdraws the
    // sender's earlier vote.
    choices[row->senderId] = choiceOf(*vote, poll.options.size(), multiple);
  }
  PollTally tally;
  tally.counts.assign(poll.options.size(), 0);
  for (const auto& [sender, choice] : choices) {
    // choiceOf kept only options below options.size(), so each index is within counts.
    for (const auto option : choice) ++tally.counts[static_cast<std::size_t>(option)];
    // Senders whose latest choice is empty are kept in the map but not counted.
    if (!choice.empty()) ++tally.people;
    if (sender == viewerId) {
      tally.viewerChoice = choice;
      // Sorted because choiceOf keeps the vote's own order. If the viewer never voted, this stays
      // empty.
      std::sort(tally.viewerChoice.begin(), tally.viewerChoice.end());
    }
  }
  return tally;
}

// Single choice: tapping the chosen option clears the choice, and any other tap replaces it.
// Multiple choice: the tap toggles the option and the result is sorted, e.g. {0, 2} tapped at 1
// gives {0, 1, 2}.
std::vector<std::int64_t> choiceAfterTap(std::span<const std::int64_t> current, std::int64_t tapped, bool multiple) {
  const bool chosen = std::find(current.begin(), current.end(), tapped) != current.end();
  if (!multiple) return chosen ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{tapped};
  std::vector<std::int64_t> next;
  for (const auto option : current) {
    if (option != tapped) next.push_back(option);
  }
  if (!chosen) next.push_back(tapped);
  std::sort(next.begin(), next.end());
  return next;
}

std::string pollSummary(std::size_t people) {
  if (people == 0) return "No votes yet";
  // 1 gives "1 person has voted. See who." and 4 gives "4 people have voted. See who."
  return std::to_string(people) + (people == 1 ? " person has" : " people have") + " voted. See who.";
}

}  // namespace velna::core
