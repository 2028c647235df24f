// The service's workflow records and the work it hands out, read once where
// they arrive into typed records. Records without identity are refused;
// mistyped optional fields read as absent, and lists are bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/content/content.h"
#include "core/json/json_fields.h"

namespace velna::core {

enum class WorkflowRepeat { Daily, Weekdays, Weekly };

// When a recurring workflow posts: `minute` after midnight in zone `tz`;
// `weekday` (0 Monday to 6 Sunday) only counts for weekly ones.
struct WorkflowSchedule {
  WorkflowRepeat repeat = WorkflowRepeat::Daily;
  int minute = 0;
  std::string tz = "UTC";
  int weekday = 0;
  bool operator==(const WorkflowSchedule&) const = default;
};

struct WorkflowRecord {
  std::string id;
  std::string spaceId;
  std::string chatId;
  std::string name;
  WorkflowKind kind = WorkflowKind::Welcome;
  std::string ownerId;
  Json definition;  // the envelope, or null when the service has none
  std::optional<WorkflowSchedule> schedule;  // recurring ones only
  bool paused = false;
  bool stopped = false;  // the service stopped it: the owner can no longer post
  std::optional<std::string> nextRunAt;
  bool queued = false;
  std::int64_t waiting = 0;  // people waiting to be welcomed
};

struct WorkItem {
  WorkflowRecord workflow;
  std::vector<std::string> welcome;  // user ids to greet
  std::vector<std::string> runs;     // instants to prepare
  bool replace = false;              // prepared runs are to be replaced
};

struct WorkflowWork {
  std::string asOf;
  std::vector<WorkItem> items;
};

// More than this many entries of one list are not read.
inline constexpr std::size_t kMostWorkflowEntries = 1000;

const char* workflowKindName(WorkflowKind kind);
const char* repeatName(WorkflowRepeat repeat);
std::optional<WorkflowRepeat> readRepeat(std::string_view name);

std::optional<WorkflowRecord> readWorkflow(const Json& record);
// The readable workflows of a list answer, in its order.
std::vector<WorkflowRecord> readWorkflowList(const Json& answer);
// Items whose workflow does not read are left out.
WorkflowWork readWorkflowWork(const Json& answer);

}  // namespace velna::core
