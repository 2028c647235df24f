// The service's workflow lists and workflow work, as the workflows read
// them, and the wording made from what was read. Whatever comes in, nothing
// crashes, lists stay within their bound, every id read may stand in a
// request path, and each schedule reads within its day and week.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/json_depth.h"
#include "core/web/path_segment.h"
#include "core/workflows/workflow_record.h"
#include "core/workflows/workflow_wording.h"

namespace {

using namespace velna::core;

void check(const WorkflowRecord& workflow) {
  if (!isPathSegment(workflow.id) || !isPathSegment(workflow.chatId)) std::abort();
  if (workflow.schedule) {
    const WorkflowSchedule& schedule = *workflow.schedule;
    if (schedule.minute < 0 || schedule.minute > 1439 || schedule.weekday < 0 || schedule.weekday > 6) std::abort();
    if (schedule.tz.empty()) std::abort();
  }
  if (workflow.waiting < 0) std::abort();
  scheduleText(workflow, "general");
  statusText(workflow, ownerWords(false, "Ada"), workflow.nextRunAt ? localDateText(*workflow.nextRunAt) : "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > 1 << 16 || !textDepthAtMost(text, 64)) return 0;
  const Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) return 0;
  const std::vector<WorkflowRecord> list = readWorkflowList(root);
  if (list.size() > kMostWorkflowEntries) std::abort();
  for (const WorkflowRecord& workflow : list) check(workflow);
  const WorkflowWork work = readWorkflowWork(root);
  if (work.items.size() > kMostWorkflowEntries) std::abort();
  for (const WorkItem& item : work.items) {
    check(item.workflow);
    if (item.welcome.size() > kMostWorkflowEntries || item.runs.size() > kMostWorkflowEntries) std::abort();
  }
  return 0;
}
