// The wording of workflows' schedules and states, and reading the service's
// workflow records and work.
#include "core/workflows/workflow_wording.h"

#include <gtest/gtest.h>

namespace velna::core {
namespace {

// Sets the schedule directly, bypassing readWorkflow's range checks, so only the wording is under
// test.
WorkflowRecord recurring(WorkflowRepeat repeat, int minute, std::string tz, int weekday) {
  WorkflowRecord workflow;
  workflow.kind = WorkflowKind::Recurring;
  workflow.schedule = WorkflowSchedule{repeat, minute, std::move(tz), weekday};
  return workflow;
}

TEST(WorkflowWording, SchedulesReadAsTheListShowsThem) {
  // A default record is a Welcome workflow with no schedule, which gives the join sentence.
  WorkflowRecord welcome;
  struct Case {
    WorkflowRecord workflow;
    std::string expected;
  } cases[] = {
      {welcome, "When someone joins #general"},
      {recurring(WorkflowRepeat::Daily, 0, "UTC", 0), "Every day at 00:00 (UTC)"},
      {recurring(WorkflowRepeat::Weekdays, 9 * 60 + 5, "Europe/London", 3), "Every weekday at 09:05 (Europe/London)"},
      {recurring(WorkflowRepeat::Weekly, 23 * 60 + 59, "America/Port_of_Spain", 0),
       "Every Monday at 23:59 (America/Port of Spain)"},
      {recurring(WorkflowRepeat::Weekly, 12 * 60, "Asia/Tokyo", 6), "Every Sunday at 12:00 (Asia/Tokyo)"},
  };
  // Every case uses the channel "general", but only the welcome sentence names it.
  for (const Case& each : cases) EXPECT_EQ(scheduleText(each.workflow, "general"), each.expected);
}

// The cases walk statusText's order of precedence: stopped beats paused, and paused beats three
// people waiting.
TEST(WorkflowWording, StatesNameTheOwnerAndWhatWaits) {
  // Applies one change to a default record, so each case states only the fields it sets.
  const auto with = [](auto change) {
    WorkflowRecord workflow;
    change(workflow);
    return workflow;
  };
  // Both use the same name and differ only in isMe, which shows "you"/"your device" against
  // "Ada"/"Ada's device".
  const OwnerWords me = ownerWords(true, "Ada");
  const OwnerWords ada = ownerWords(false, "Ada");
  struct Case {
    WorkflowRecord workflow;
    OwnerWords owner;
    std::string next;
    std::string expected;
  } cases[] = {
      {with([](WorkflowRecord& w) { w.stopped = true; w.paused = true; }), ada, "",
       "Stopped. Ada can no longer post in this channel. Edit the message to start it again."},
      {with([](WorkflowRecord& w) { w.stopped = true; }), me, "",
       "Stopped. You can no longer post in this channel. Edit the message to start it again."},
      {with([](WorkflowRecord& w) { w.paused = true; w.waiting = 3; }), me, "", "Paused."},
      {with([](WorkflowRecord& w) { w.waiting = 1; }), me, "",
       "1 person is waiting to be welcomed. It is posted when your device is next online."},
      {with([](WorkflowRecord& w) { w.waiting = 4; }), ada, "",
       "4 people are waiting to be welcomed. It is posted when Ada's device is next online."},
      {with([](WorkflowRecord& w) {
         // Recurring, so the waiting branch cannot apply. The worded date is passed in as the
         // case's next, because statusText never parses nextRunAt itself.
         w.kind = WorkflowKind::Recurring;
         w.nextRunAt = "2026-12-14T09:00:00.000Z";
       }),
       ada, "14 December at 09:00", "Next on 14 December at 09:00. Waiting for Ada's device to prepare it."},
      {with([](WorkflowRecord& w) {
         w.kind = WorkflowKind::Recurring;
         w.nextRunAt = "2026-12-14T09:00:00.000Z";
         // Queued runs drop the sentence about the device still having to prepare it.
         w.queued = true;
       }),
       me, "14 December at 09:00", "Next on 14 December at 09:00."},
      {WorkflowRecord{}, me, "", "On."},
  };
  for (const Case& each : cases) EXPECT_EQ(statusText(each.workflow, each.owner, each.next), each.expected);
}

TEST(WorkflowWording, DatesPutTheDayBeforeTheMonth) {
  std::tm local{};
  local.tm_mday = 2;
  // tm_mon counts from 0, so 0 is January.
  local.tm_mon = 0;
  local.tm_hour = 7;
  local.tm_min = 30;
  EXPECT_EQ(dateText(local), "2 January at 07:30");
  // In order: empty, month 13, hour 25, free text, and an instant with no 'Z'.
  for (const char* unreadable : {"", "2026-13-01T00:00:00Z", "2026-12-14T25:00:00Z", "next week", "2026-12-14T09:00"}) {
    EXPECT_EQ(localDateText(unreadable), "") << unreadable;
  }
  // Only checked as non-empty, since the words depend on the machine's time zone.
  EXPECT_NE(localDateText("2026-12-14T09:00:00.000Z"), "");
}

TEST(WorkflowRecords, RecordsWithoutIdentityOrKindAreRefusedAndOddFieldsReadAsAbsent) {
  // Valid identity mixed with fields that must fall back: weekday 9, minute 2000, a numeric tz,
  // waiting -3 and a string definition.
  const Json good = {{"id", "w1"}, {"space_id", "s1"}, {"chat_id", "c1"}, {"kind", "recurring"}, {"name", "Standup"},
                     {"owner_id", "u1"}, {"repeat", "weekly"}, {"weekday", 9}, {"minute", 2000}, {"tz", 5},
                     {"problem", "owner_left"}, {"waiting", -3}, {"definition", "not an envelope"}};
  const std::optional<WorkflowRecord> read = readWorkflow(good);
  ASSERT_TRUE(read);
  // Weekly survives because it reads; minute, tz and weekday take their defaults.
  EXPECT_EQ(read->schedule, (WorkflowSchedule{WorkflowRepeat::Weekly, 0, "UTC", 0}));
  EXPECT_TRUE(read->stopped);
  EXPECT_EQ(read->waiting, 0);
  EXPECT_TRUE(read->definition.is_null());
  // Taking away any one of the three identity fields refuses the record.
  for (const char* field : {"id", "chat_id", "kind"}) {
    Json without = good;
    without.erase(field);
    EXPECT_FALSE(readWorkflow(without)) << field;
  }
  Json badId = good;
  badId["id"] = "../chats";
  EXPECT_FALSE(readWorkflow(badId));

  // Three items: a good one whose runs include the number 3, one whose workflow is a string, and a
  // bare 7; only the first reads.
  const WorkflowWork work = readWorkflowWork(
      {{"as_of", "2026-12-14T08:00:00Z"},
       {"items", {{{"workflow", good}, {"runs", {"a", 3, "b"}}, {"replace", true}}, {{"workflow", "x"}}, 7}}});
  ASSERT_EQ(work.items.size(), 1u);
  EXPECT_EQ(work.asOf, "2026-12-14T08:00:00Z");
  // The numeric 3 is dropped from runs.
  EXPECT_EQ(work.items[0].runs, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(work.items[0].replace);
}

}  // namespace
}  // namespace velna::core
