// How a workflow's schedule and state are put into words for its admins:
// pure functions, so the list, the command line and tests read the same
// sentences.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "core/workflows/workflow_record.h"

namespace velna::core {

// Who the owner is in a sentence: "you" and "your device" for the user,
// else the owner's name and "{name}'s device".
struct OwnerWords {
  std::string name;
  std::string device;
};

OwnerWords ownerWords(bool isMe, std::string_view ownerName);

// "When someone joins #general", or "Every Monday at 09:05 (Europe/Isle of Man)".
std::string scheduleText(const WorkflowRecord& workflow, std::string_view channelName);

// "Paused.", "On.", "Next on 14 December at 09:00." and the others; `nextDate`
// is the next run as `dateText` words it (empty when there is none).
std::string statusText(const WorkflowRecord& workflow, const OwnerWords& owner, std::string_view nextDate);

// "14 December at 09:00" for a local time.
std::string dateText(const std::tm& local);

// The next run instant (ISO 8601, as the service writes it) in this
// computer's time zone, as `dateText` words it; empty when it does not read.
std::string localDateText(std::string_view instant);

}  // namespace velna::core
