/*
 * Turns the service's parsed JSON into typed workflow records and work items. readWorkflow refuses
 * anything that is not an object, or that lacks a path-safe id, a path-safe chat_id or a known
 * kind. Every other field falls back to a default when it is missing, mistyped or out of range.
 * readWorkflowList and readWorkflowWork apply readWorkflow to each entry, drop entries that fail,
 * and stop once kMostWorkflowEntries have been kept.
 */
#include "core/workflows/workflow_record.h"

#include "core/web/path_segment.h"

namespace velna::core {

namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr int kDaysPerWeek = 7;

// An id the client may put into a request path.
std::optional<std::string> idField(const Json& record, const char* field) {
  std::optional<std::string> id = findText(record, field);
  // Ids are later placed into request paths, so one that fails the path-segment check ("../chats"
  // in the tests) counts as missing.
  if (!id || !isPathSegment(*id)) return std::nullopt;
  return id;
}

std::optional<int> wholeWithin(const Json& record, const char* field, int last) {
  const std::optional<std::int64_t> value = findWhole(record, field);
  // Bounds are inclusive, 0..last. A minute of 2000 is above 1439 and reads as absent.
  if (!value || *value < 0 || *value > last) return std::nullopt;
  return static_cast<int>(*value);
}

std::vector<std::string> textList(const Json& record, const char* field) {
  std::vector<std::string> texts;
  for (const Json& entry : listField(record, field)) {
    // Only kept strings count toward the limit; non-string entries are skipped, so {"a", 3, "b"}
    // gives {"a", "b"}.
    if (texts.size() == kMostWorkflowEntries) break;
    if (entry.is_string()) texts.push_back(entry.get<std::string>());
  }
  return texts;
}

// A problem is any mark the service sets: a text, or true.
bool problemSet(const Json& record) {
  if (!record.contains("problem")) return false;
  const Json& problem = record.at("problem");
  // An empty text or false leaves the workflow running; "owner_left" or true marks it stopped.
  return (problem.is_string() && !problem.get<std::string>().empty()) || (problem.is_boolean() && problem.get<bool>());
}

}  // namespace

const char* workflowKindName(WorkflowKind kind) { return kind == WorkflowKind::Welcome ? "welcome" : "recurring"; }

const char* repeatName(WorkflowRepeat repeat) {
  switch (repeat) {
    case WorkflowRepeat::Daily:
      return "daily";
    case WorkflowRepeat::Weekdays:
      return "weekdays";
    case WorkflowRepeat::Weekly:
      return "weekly";
  }
  // Reached only for a value outside the three enumerators.
  return "daily";
}

std::optional<WorkflowRepeat> readRepeat(std::string_view name) {
  // The exact, case-sensitive reverse of repeatName: "weekly" reads, "Weekly" does not.
  for (const WorkflowRepeat repeat : {WorkflowRepeat::Daily, WorkflowRepeat::Weekdays, WorkflowRepeat::Weekly}) {
    if (name == repeatName(repeat)) return repeat;
  }
  return std::nullopt;
}

std::optional<WorkflowRecord> readWorkflow(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  WorkflowRecord workflow;
  const std::optional<std::string> id = idField(record, "id");
  const std::optional<std::string> chatId = idField(record, "chat_id");
  const std::string kind = textField(record, "kind");
  // These three fields give a record its identity; without any one of them the whole record is
  // refused.
  if (!id || !chatId || (kind != "welcome" && kind != "recurring")) return std::nullopt;
  workflow.id = *id;
  workflow.chatId = *chatId;
  workflow.kind = kind == "welcome" ? WorkflowKind::Welcome : WorkflowKind::Recurring;
  // A space_id that fails the path check becomes empty instead of refusing the record.
  workflow.spaceId = idField(record, "space_id").value_or("");
  workflow.name = textField(record, "name");
  workflow.ownerId = textField(record, "owner_id");
  // Anything but an object, such as a string, leaves definition null.
  if (record.contains("definition") && record.at("definition").is_object()) workflow.definition = record.at("definition");
  if (workflow.kind == WorkflowKind::Recurring) {
    WorkflowSchedule schedule;
    // An unknown or missing repeat reads as Daily.
    schedule.repeat = readRepeat(textField(record, "repeat")).value_or(WorkflowRepeat::Daily);
    schedule.minute = wholeWithin(record, "minute", kMinutesPerDay - 1).value_or(0);
    const std::string tz = textField(record, "tz");
    schedule.tz = tz.empty() ? "UTC" : tz;
    // Read whatever the repeat is; 9 is above 6 and becomes 0.
    schedule.weekday = wholeWithin(record, "weekday", kDaysPerWeek - 1).value_or(0);
    workflow.schedule = schedule;
  }
  workflow.paused = flagField(record, "paused");
  workflow.stopped = problemSet(record);
  workflow.nextRunAt = findText(record, "next_run_at");
  workflow.queued = flagField(record, "queued");
  // A negative count, such as -3, becomes 0.
  workflow.waiting = std::max<std::int64_t>(0, countField(record, "waiting"));
  return workflow;
}

std::vector<WorkflowRecord> readWorkflowList(const Json& answer) {
  // Accepts either a bare array or an object holding "workflows".
  const Json& list = answer.is_array() ? answer : listField(answer, "workflows");
  std::vector<WorkflowRecord> workflows;
  for (const Json& entry : list) {
    if (workflows.size() == kMostWorkflowEntries) break;
    if (auto workflow = readWorkflow(entry)) workflows.push_back(std::move(*workflow));
  }
  return workflows;
}

WorkflowWork readWorkflowWork(const Json& answer) {
  WorkflowWork work;
  work.asOf = textField(answer, "as_of");
  for (const Json& entry : listField(answer, "items")) {
    if (work.items.size() == kMostWorkflowEntries) break;
    // An entry that is not an object, or whose "workflow" does not read, is dropped and does not
    // count toward the limit.
    std::optional<WorkflowRecord> workflow = readWorkflow(entry.is_object() ? entry.value("workflow", Json()) : Json());
    if (!workflow) continue;
    work.items.push_back(
        {std::move(*workflow), textList(entry, "welcome"), textList(entry, "runs"), flagField(entry, "replace")});
  }
  return work;
}

}  // namespace velna::core
