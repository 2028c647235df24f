// The workflow commands' arguments and the lines `workflows` prints.
#include "tools/cli/cli_workflows.h"

#include <gtest/gtest.h>

#include <vector>

namespace velna::cli {
namespace {

// Every test parse goes through parseCommand with the same fixed "/home/u" argument.
CliCommand parseWords(std::vector<std::string> arguments) { return parseCommand(arguments, "/home/u"); }

// Folds the three outcomes into one string so a single table can check them all: "welcome" when
// the options give no schedule, "repeat minute tz weekday" when they do, and the UsageError text
// when they are refused.
std::string scheduleOf(std::vector<std::string> arguments) {
  try {
    const std::optional<core::WorkflowSchedule> schedule = scheduleOption(parseWords(std::move(arguments)));
    if (!schedule) return "welcome";
    // The minute is counted from midnight, so "--at 09:05" becomes 9 × 60 + 5 = 545 and the line
    // reads "daily 545 UTC 0"; the weekday prints as 0 when it is not given.
    return std::string(core::repeatName(schedule->repeat)) + " " + std::to_string(schedule->minute) + " " +
           schedule->tz + " " + std::to_string(schedule->weekday);
  } catch (const UsageError& error) {
    return error.what();
  }
}

TEST(CliWorkflows, SchedulesReadFromTheOptions) {
  const std::vector<std::string> create{"create-workflow", "s1", "c1", "Hello", "Welcome, all."};
  // Appends the options after the four positional words (space, channel, name, message), so each
  // case varies only the schedule options.
  const auto with = [&](std::vector<std::string> options) {
    std::vector<std::string> arguments = create;
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
  };
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  } cases[] = {
      {{}, "welcome"},
      {{"--recurring", "daily", "--at", "09:05"}, "daily 545 UTC 0"},
      {{"--recurring", "weekdays", "--at", "23:59", "--tz", "Europe/London"}, "weekdays 1439 Europe/London 0"},
      {{"--recurring", "weekly", "--at", "00:00", "--weekday", "6"}, "weekly 0 UTC 6"},
      {{"--recurring", "weekly", "--at", "00:00"},
       "--weekday (0 Monday to 6 Sunday) goes with --recurring weekly, and only with it."},
      {{"--recurring", "daily", "--at", "10:00", "--weekday", "2"},
       "--weekday (0 Monday to 6 Sunday) goes with --recurring weekly, and only with it."},
      {{"--recurring", "weekly", "--at", "10:00", "--weekday", "7"}, "--weekday takes 0 (Monday) to 6 (Sunday)."},
      {{"--recurring", "hourly", "--at", "10:00"}, "--recurring takes daily, weekdays or weekly."},
      {{"--recurring", "daily", "--at", "24:00"}, "--at takes a time as HH:MM."},
      {{"--recurring", "daily", "--at", "9:5"}, "--at takes a time as HH:MM."},
      {{"--recurring", "daily"}, "--at takes a time as HH:MM."},
      {{"--at", "10:00"}, "--at, --tz and --weekday go with --recurring."},
  };
  // The table shows that UTC is the default zone, that 24:00 and unpadded "9:5" are refused as
  // times, and that --weekday is both required by weekly and refused for the other repeats.
  for (const Case& each : cases) EXPECT_EQ(scheduleOf(with(each.options)), each.expected);
  // Without its message text, create-workflow is refused at parse time, before any schedule is
  // read.
  EXPECT_THROW(parseWords({"create-workflow", "s1", "c1", "Hello"}), UsageError);
  EXPECT_THROW(parseWords({"workflows"}), UsageError);
  // `workflows` requires exactly its space argument and keeps it as the only argument.
  EXPECT_EQ(parseWords({"workflows", "s1"}).arguments, std::vector<std::string>{"s1"});
}

// The channel gains a leading "#", and the kind reads "welcome" for a default view. The newline in
// the name is escaped so the row stays one line, while the schedule text is printed as given.
TEST(CliWorkflows, ALineShowsIdChannelKindNameAndScheduleOnOneLine) {
  core::WorkflowView view;
  view.workflow.record.id = "w1";
  view.workflow.record.name = "Hello\nthere";
  view.channel = "general";
  view.schedule = "When someone joins #general";
  EXPECT_EQ(workflowLine(view), "w1\t#general\twelcome\tHello\\nthere\tWhen someone joins #general");
}

}  // namespace
}  // namespace velna::cli
