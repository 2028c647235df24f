/*
 * Runs the workflow commands on the client's WorkflowsClient. `workflows` refreshes the chat list,
 * loads the space's workflows and prints one tab-separated line each. `create-workflow` builds a
 * welcome or recurring workflow from the plain arguments and the schedule options, then prints the
 * new id. Any other name runs the due work and prints "done". scheduleOption validates
 * --recurring, --at, --tz and --weekday together before any request is made. Its result sets both
 * the kind and the schedule.
 */
#include "tools/cli/cli_workflows.h"

#include <charconv>

#include "tools/cli/cli_commands.h"
#include "tools/cli/row_text.h"

namespace velna::cli {

namespace {

using core::Task;

// Accepts only plain digits from 0 to `last`. "07" gives 7, while "", "+5" and "-1" raise `what`.
int scheduleNumber(std::string_view text, int last, const std::string& what) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 || value > last) {
    throw UsageError(what);
  }
  return value;
}

// A missing option and one given an empty value both read as empty.
std::string workflowOption(const CliCommand& command, const std::string& name) {
  const auto found = command.options.find(name);
  return found == command.options.end() ? std::string() : found->second;
}

void putWorkflowOutput(std::FILE* out, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

Task<int> listWorkflows(core::WorkflowsClient& workflows, core::MessengerClient& messenger, const std::string& spaceId,
                        std::FILE* out) {
  // The channels' names and owners come from the chat list.
  co_await messenger.refreshChats();
  Task<void> loading = workflows.load(spaceId);
  co_await loading;
  // Prints nothing when shown() has no list for the space.
  for (const core::WorkflowView& view : workflows.shown(spaceId).value_or(std::vector<core::WorkflowView>())) {
    putWorkflowOutput(out, workflowLine(view));
  }
  co_return kExitOk;
}

Task<int> createWorkflow(core::WorkflowsClient& workflows, const CliCommand& command, std::FILE* out) {
  // Parsed first, so bad schedule options fail before anything is sent.
  std::optional<core::WorkflowSchedule> schedule = scheduleOption(command);
  const bool recurring = schedule.has_value();
  // The arguments are in order: space, channel, name, text. Kind is Recurring exactly when a
  // schedule was given.
  core::NewWorkflow workflow{command.arguments.at(1),
                             recurring ? core::WorkflowKind::Recurring : core::WorkflowKind::Welcome,
                             command.arguments.at(2), command.arguments.at(3), std::move(schedule)};
  Task<std::string> creating = workflows.create(command.arguments.at(0), std::move(workflow));
  const std::string id = co_await creating;
  putWorkflowOutput(out, printable(id));
  co_return kExitOk;
}

}  // namespace

bool isWorkflowCommand(const std::string& name) {
  return name == "workflows" || name == "create-workflow" || name == "run-workflows";
}

// For example, `--recurring weekly --at 09:30 --weekday 2` gives {Weekly, 570, "UTC", 2}. The time
// is counted in minutes since midnight: 9 × 60 + 30.
std::optional<core::WorkflowSchedule> scheduleOption(const CliCommand& command) {
  const std::string repeat = workflowOption(command, "--recurring");
  const std::string at = workflowOption(command, "--at");
  const std::string weekday = workflowOption(command, "--weekday");
  if (repeat.empty()) {
    // --tz is tested by presence, so even an empty --tz without --recurring is rejected. --at and
    // --weekday are tested by emptiness.
    if (!at.empty() || !weekday.empty() || command.options.contains("--tz")) {
      throw UsageError("--at, --tz and --weekday go with --recurring.");
    }
    return std::nullopt;
  }
  const std::optional<core::WorkflowRepeat> read = core::readRepeat(repeat);
  if (!read) throw UsageError("--recurring takes daily, weekdays or weekly.");
  // Exactly "HH:MM" with two digits on each side, so "9:30" is rejected.
  if (at.size() != 5 || at[2] != ':') throw UsageError("--at takes a time as HH:MM.");
  const int hour = scheduleNumber(std::string_view(at).substr(0, 2), 23, "--at takes a time as HH:MM.");
  const int minute = scheduleNumber(std::string_view(at).substr(3), 59, "--at takes a time as HH:MM.");
  // True when exactly one side holds: weekly without --weekday, or --weekday with daily or
  // weekdays.
  if ((*read == core::WorkflowRepeat::Weekly) != !weekday.empty()) {
    throw UsageError("--weekday (0 Monday to 6 Sunday) goes with --recurring weekly, and only with it.");
  }
  // Non-weekly schedules store day 0.
  const int day = weekday.empty() ? 0 : scheduleNumber(weekday, 6, "--weekday takes 0 (Monday) to 6 (Sunday).");
  const std::string tz = workflowOption(command, "--tz");
  return core::WorkflowSchedule{*read, hour * 60 + minute, tz.empty() ? "UTC" : tz, day};
}

std::string workflowLine(const core::WorkflowView& view) {
  const core::WorkflowRecord& record = view.workflow.record;
  return printable(record.id) + "\t#" + printable(view.channel) + "\t" + core::workflowKindName(record.kind) + "\t" +
         printable(record.name) + "\t" + printable(view.schedule);
}

// Any name other than the two tested here runs the due work.
Task<int> runWorkflowCommand(RunningClient& running, const CliCommand& command, std::FILE* out) {
  const std::shared_ptr<core::WorkflowsClient> workflows = running.workflows();
  if (command.name == "workflows") {
    Task<int> listing = listWorkflows(*workflows, running.messenger(), command.arguments.at(0), out);
    co_return co_await listing;
  }
  if (command.name == "create-workflow") {
    Task<int> creating = createWorkflow(*workflows, command, out);
    co_return co_await creating;
  }
  co_await workflows->run();
  putWorkflowOutput(out, "done");
  co_return kExitOk;
}

}  // namespace velna::cli
