// The workflows' surface: ids checked before the core sees them, the
// signed-out answers, and the page's record fitting the schema.
#include "core/surface/workflows_surface.h"

#include <gtest/gtest.h>

#include "core/runtime/testing/run_on_loop.h"
#include "core/surface/messenger_slice.h"

namespace velna::core {
namespace {

using testing::runOnLoop;

// The source is always signed out: current answers null, changes never calls back, and its stop
// does nothing.
WorkflowsSource noWorkflows() {
  return WorkflowsSource{.current = [] { return std::shared_ptr<WorkflowsClient>(); },
                         .changes = [](std::function<void()>) { return std::function<void()>([] {}); }};
}

// Returns a copy of the record with one field replaced, so each case differs from a valid create
// in just that field.
Json withWorkflowField(Json record, const char* name, Json value) {
  record[name] = std::move(value);
  return record;
}

// Answers the error's text, or "answered" when the call succeeds, so a case that should have
// failed shows what happened instead.
Task<std::string> workflowFailureOf(Surface& surface, std::string op, Json args) {
  try {
    Task<Json> calling = surface.call(std::move(op), std::move(args));
    co_await calling;
  } catch (const std::exception& error) {
    co_return error.what();
  }
  co_return "answered";
}

TEST(WorkflowsSurface, IdsAreCheckedAndSignedOutCallsAreRefused) {
  runOnLoop([&]() -> Task<void> {
    Surface surface(SurfaceSchema::builtIn());
    defineWorkflowsSurface(surface, noWorkflows());
    const Json create = {{"spaceId", "s1"}, {"chatId", "c1"}, {"kind", "welcome"}, {"name", "Hi"}, {"text", "Welcome."}};
    struct Case {
      std::string op;
      Json args;
      std::string expected;
    } cases[] = {
        {"loadWorkflows", {{"spaceId", "s1"}}, std::string(kSignedOutText)},
        {"runWorkflows", Json::object(), std::string(kSignedOutText)},
        {"createWorkflow", create, std::string(kSignedOutText)},
        {"loadWorkflows", {{"spaceId", "../spaces"}}, "The argument spaceId of loadWorkflows is not a valid id."},
        {"deleteWorkflow", {{"spaceId", "s1"}, {"workflowId", "w/1"}},
         "The argument workflowId of deleteWorkflow is not a valid id."},
        {"createWorkflow", withWorkflowField(create, "chatId", "c?1"), "The argument chatId of createWorkflow is not a valid id."},
        {"createWorkflow", withWorkflowField(create, "kind", "hourly"), "The argument kind of createWorkflow has the wrong type."},
    };
    // noWorkflows is signed out. A case that expects the id or type refusal instead of
    // kSignedOutText therefore shows that the surface refused the argument before the handler
    // asked for a client.
    for (Case& each : cases) {
      Task<std::string> failing = workflowFailureOf(surface, each.op, each.args);
      const std::string failure = co_await failing;
      EXPECT_EQ(failure, each.expected) << each.op << " " << each.args.dump();
    }
    // "unset" tells a watch that delivered nothing apart from one that delivered null. Signed out,
    // the slice must have reported null by the time watch returns.
    Json shown = Json("unset");
    const auto stop = surface.watch("workflows", "s1", [&](const Json& value) { shown = value; });
    EXPECT_EQ(shown, nullptr);
    stop();
  });
}

TEST(WorkflowsSurface, ThePagesRecordFitsTheSchema) {
  WorkflowView view;
  view.workflow.record.id = "w1";
  view.workflow.record.chatId = "c1";
  view.workflow.record.kind = WorkflowKind::Recurring;
  // Weekly at minute 540 on weekday 2, so weekday must come through as 2 and the record must still
  // fit the schema.
  view.workflow.record.schedule = WorkflowSchedule{WorkflowRepeat::Weekly, 540, "Europe/London", 2};
  view.workflow.record.nextRunAt = "2026-12-16T09:00:00.000Z";
  view.schedule = "Every Wednesday at 09:00 (Europe/London)";
  view.status = "On.";
  const Json record = workflowJson(view);
  EXPECT_TRUE(SurfaceSchema::builtIn().sliceValueFits("workflows", Json::array({record}))) << record.dump();
  EXPECT_EQ(record["weekday"], 2);
  // The same view is reused as a welcome workflow with text and no schedule, so repeat must be
  // null and text must be present.
  view.workflow.record.kind = WorkflowKind::Welcome;
  view.workflow.record.schedule.reset();
  view.workflow.text = "Welcome.";
  const Json welcome = workflowJson(view);
  EXPECT_TRUE(SurfaceSchema::builtIn().sliceValueFits("workflows", Json::array({welcome}))) << welcome.dump();
  EXPECT_EQ(welcome["repeat"], nullptr);
  EXPECT_EQ(welcome["text"], "Welcome.");
}

}  // namespace
}  // namespace velna::core
