/*
 * Puts a workflow's schedule and state into the sentences shown to its admins. statusText takes
 * the first state that applies: stopped, then paused, then people waiting to be welcomed, then a
 * known next run, else "On.". localDateText parses the service's UTC instant by fixed positions,
 * converts it to this computer's zone with localtime_r, and hands the result to dateText. Callers
 * pass that text to statusText as nextDate.
 */
#include "core/workflows/workflow_wording.h"

#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>

namespace velna::core {

namespace {

constexpr std::array<std::string_view, 7> kWeekdays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths{"January", "February", "March",     "April",   "May",      "June",
                                                   "July",    "August",   "September", "October", "November", "December"};

std::string twoDigits(int value) {
  char text[8];
  // Pads to two digits: 9 gives "09".
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string clock(int hour, int minute) { return twoDigits(hour) + ":" + twoDigits(minute); }

// A sentence starts with a capital letter, "you" included.
std::string capitalised(std::string text) {
  // Only the first byte is raised, so "you" becomes "You" and a name already capitalised is
  // unchanged.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  // Checked first so the pointer range below stays inside text.
  if (at + count > text.size()) return false;
  // All count characters must be consumed, so "1a" in a two-digit field fails.
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, value);
  return error == std::errc() && end == text.data() + at + count;
}

}  // namespace

OwnerWords ownerWords(bool isMe, std::string_view ownerName) {
  if (isMe) return {"you", "your device"};
  return {std::string(ownerName), std::string(ownerName) + "'s device"};
}

std::string scheduleText(const WorkflowRecord& workflow, std::string_view channelName) {
  // Welcome workflows, and recurring ones with no schedule, both read as the join sentence.
  if (workflow.kind == WorkflowKind::Welcome || !workflow.schedule) {
    return "When someone joins #" + std::string(channelName);
  }
  const WorkflowSchedule& schedule = *workflow.schedule;
  std::string text;
  switch (schedule.repeat) {
    case WorkflowRepeat::Weekly:
      // weekday indexes Monday=0 to Sunday=6; at() throws std::out_of_range for anything else.
      text = "Every " + std::string(kWeekdays.at(static_cast<std::size_t>(schedule.weekday)));
      break;
    case WorkflowRepeat::Weekdays:
      text = "Every weekday";
      break;
    case WorkflowRepeat::Daily:
      text = "Every day";
      break;
  }
  std::string zone = schedule.tz;
  for (char& c : zone) {
    // Zone names are shown with spaces: "America/Port_of_Spain" becomes "America/Port of Spain".
    if (c == '_') c = ' ';
  }
  // Minute 545 gives hour 9 and minute 5, shown as "09:05".
  return text + " at " + clock(schedule.minute / 60, schedule.minute % 60) + " (" + zone + ")";
}

std::string statusText(const WorkflowRecord& workflow, const OwnerWords& owner, std::string_view nextDate) {
  // Stopped is checked before paused, so a workflow that is both reads as stopped.
  if (workflow.stopped) {
    return "Stopped. " + capitalised(owner.name) +
           " can no longer post in this channel. Edit the message to start it again.";
  }
  if (workflow.paused) return "Paused.";
  // Waiting people are mentioned only for welcome workflows; a recurring one falls through to its
  // next run.
  if (workflow.kind == WorkflowKind::Welcome && workflow.waiting > 0) {
    const std::string who = workflow.waiting == 1 ? "1 person is" : std::to_string(workflow.waiting) + " people are";
    return who + " waiting to be welcomed. It is posted when " + owner.device + " is next online.";
  }
  // Needs both an instant and a worded date. An instant that does not read gives an empty nextDate
  // and so "On.".
  if (workflow.nextRunAt && !nextDate.empty()) {
    std::string text = "Next on " + std::string(nextDate) + ".";
    // Until the run is queued, the sentence says the owner's device still has to prepare it.
    if (!workflow.queued) text += " Waiting for " + owner.device + " to prepare it.";
    return text;
  }
  return "On.";
}

std::string dateText(const std::tm& local) {
  // The modulo keeps the month index within 0..11 for any non-negative tm_mon.
  const std::size_t month = static_cast<std::size_t>(local.tm_mon) % kMonths.size();
  return std::to_string(local.tm_mday) + " " + std::string(kMonths.at(month)) + " at " +
         clock(local.tm_hour, local.tm_min);
}

std::string localDateText(std::string_view instant) {
  // "YYYY-MM-DDTHH:MM", then seconds, a fraction and "Z" or an offset, which
  // the service writes as "Z".
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  // Fixed positions: dashes at 4 and 7, colon at 13; the 'T' at 10 and the seconds are not read.
  // "2026-12-14T09:00:00.000Z" gives 2026, 12, 14, 9 and 0.
  if (instant.size() < 16 || instant[4] != '-' || instant[7] != '-' || instant[13] != ':' ||
      !readDigits(instant, 0, 4, year) || !readDigits(instant, 5, 2, month) || !readDigits(instant, 8, 2, day) ||
      !readDigits(instant, 11, 2, hour) || !readDigits(instant, 14, 2, minute) || hour > 23 || minute > 59) {
    return {};
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // ok() refuses month 13 or 30 February. Only instants ending in 'Z' are read, so an offset or a
  // bare "2026-12-14T09:00" gives empty text.
  if (!date.ok() || !instant.ends_with('Z')) return {};
  // sys_days counts in UTC, so this is the instant the service meant.
  const auto at = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  // Converts to this computer's zone; a null result means the conversion failed.
  if (!localtime_r(&seconds, &local)) return {};
  return dateText(local);
}

}  // namespace velna::core
