// velna-cli's workflow commands: listing a space's workflows, writing one,
// and running the due work (welcomes, scheduled runs) now.
#pragma once

#include <cstdio>
#include <string>

#include "core/workflows/workflows_client.h"
#include "tools/cli/cli_options.h"
#include "tools/cli/running_client.h"

namespace velna::cli {

bool isWorkflowCommand(const std::string& name);

// `workflows SPACE`: one line per workflow, "id<TAB>#channel<TAB>kind<TAB>
// name<TAB>schedule". `create-workflow SPACE CHANNEL NAME TEXT` (a welcome;
// with --recurring daily|weekdays|weekly --at HH:MM [--tz ZONE] [--weekday
// N], a recurring one): prints the new id. `run-workflows`: does the due
// work and prints "done".
core::Task<int> runWorkflowCommand(RunningClient& running, const CliCommand& command, std::FILE* out);

// The recurring schedule the options ask for; none without --recurring.
// Raises UsageError when they do not read.
std::optional<core::WorkflowSchedule> scheduleOption(const CliCommand& command);

// The line `workflows` prints for one workflow.
std::string workflowLine(const core::WorkflowView& view);

}  // namespace velna::cli
