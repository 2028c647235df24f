// The workflows' part of the core surface: loading, writing, deleting and
// running a space's workflows on the signed-in user's WorkflowsClient, and
// the `workflows` slice (a space's loaded workflows with their wording, null
// until loaded). While signed out the operations fail with kSignedOutText
// and the slice reads null.
#pragma once

#include <functional>
#include <memory>

#include "core/surface/surface.h"
#include "core/workflows/workflows_client.h"

namespace velna::core {

struct WorkflowsSource {
  // The signed-in user's workflows, or null.
  std::function<std::shared_ptr<WorkflowsClient>()> current;
  // Calls `changed` whenever `current` may answer another client; answers
  // the stop.
  std::function<std::function<void()>(std::function<void()> changed)> changes;
};

void defineWorkflowsSurface(Surface& surface, WorkflowsSource source);

// The page's record of one workflow.
Json workflowJson(const WorkflowView& view);

}  // namespace velna::core
