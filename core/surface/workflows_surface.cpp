/*
 * Registers the workflows operations and the `workflows` slice on a Surface. Each operation asks
 * the WorkflowsSource for the current client when it is called, and refuses with kSignedOutText
 * when there is none. Arguments turn into client calls, and the schedule fields are read through
 * argSchedule and argWhole. The slice reads one key's shown workflows through workflowJson. While
 * it is watched, it follows the source's client changes and resubscribes to whichever client is
 * current.
 */
#include "core/surface/workflows_surface.h"

#include "core/surface/messenger_slice.h"
#include "core/surface/surface_args.h"

namespace velna::core {

namespace {

using WorkflowsWork = std::function<Task<void>(std::shared_ptr<WorkflowsClient>, Json)>;

// Wraps a client call that answers nothing into an operation that answers null. The client is
// taken once per call, so the work keeps that client even if the source changes while the work
// runs.
SurfaceOperation onWorkflows(WorkflowsSource source, WorkflowsWork work) {
  return [source = std::move(source), work = std::move(work)](Json args) -> Task<Json> {
    std::shared_ptr<WorkflowsClient> client = source.current();
    if (!client) throw std::runtime_error(std::string(kSignedOutText));
    Task<void> running = work(std::move(client), std::move(args));
    co_await running;
    co_return nullptr;
  };
}

// A whole number within [first, last] from the page, which sends numbers.
std::optional<int> argWhole(const Json& args, const char* name, int first, int last) {
  // Absent and null both mean unset, so only a present value is range-checked.
  if (!args.contains(name) || args.at(name).is_null()) return std::nullopt;
  const Json& value = args.at(name);
  // Anything that is not an integer, or lies outside [first, last], is refused. For minute, last
  // is 24 * 60 - 1 = 1439: 540 passes and gives 540, while 1440 throws.
  if (!value.is_number_integer() || value.get<std::int64_t>() < first || value.get<std::int64_t>() > last) {
    throw WorkflowRefused("Choose a time between 00:00 and 23:59 and a day of the week.");
  }
  return static_cast<int>(value.get<std::int64_t>());
}

// The schedule the arguments describe, or none when they name no repeat.
std::optional<WorkflowSchedule> argSchedule(const Json& args) {
  // Without a `repeat` there is no schedule at all, and minute, tz and weekday are then not read.
  const std::optional<std::string> repeat = argOptionalText(args, "repeat");
  if (!repeat) return std::nullopt;
  // A repeat name that readRepeat cannot read falls back to Daily. Minute, tz and weekday default
  // to 0, "UTC" and 0.
  return WorkflowSchedule{readRepeat(*repeat).value_or(WorkflowRepeat::Daily),
                          argWhole(args, "minute", 0, 24 * 60 - 1).value_or(0),
                          argOptionalText(args, "tz").value_or("UTC"), argWhole(args, "weekday", 0, 6).value_or(0)};
}

// Absent text is sent as JSON null.
Json textOrNull(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// Follows the signed-in user's workflows through sign-ins and sign-outs.
SurfaceSlice workflowsSlice(WorkflowsSource source) {
  // Holds the two stops of one watch: the subscription to the current client and the subscription
  // to the source's changes.
  struct Watch {
    std::function<void()> stopClient;
    std::function<void()> stopSession;
    void end() {
      // Each stop is cleared before it is called, so calling end again, or from inside a stop,
      // never calls a stop twice.
      for (auto* stop : {&stopClient, &stopSession}) {
        if (*stop) std::exchange(*stop, nullptr)();
      }
    }
  };
  return SurfaceSlice{
      .value =
          [source](const Json& key) {
            // The value is null when signed out, when the key is not a string, or when the client
            // has nothing shown for that key.
            const std::shared_ptr<WorkflowsClient> client = source.current();
            const auto shown = client && key.is_string() ? client->shown(key.get<std::string>()) : std::nullopt;
            if (!shown) return Json(nullptr);
            Json list = Json::array();
            for (const WorkflowView& view : *shown) list.push_back(workflowJson(view));
            return list;
          },
      .watch =
          [source](const Json&, std::function<void()> changed) {
            // The returned stop shares the watch. The change callback holds it only weakly, so the
            // source's subscription, which keeps that callback, does not keep the watch alive, and
            // the callback returns at once after the watch is gone.
            auto watch = std::make_shared<Watch>();
            const auto clientChanged = [source, changed, weak = std::weak_ptr<Watch>(watch)] {
              const auto held = weak.lock();
              if (!held) return;
              // The old client's subscription is stopped before a new one is made, so at most one
              // client reports changes; while signed out, none does. changed() follows because the
              // value may now come from another client.
              if (held->stopClient) std::exchange(held->stopClient, nullptr)();
              if (const auto client = source.current()) held->stopClient = client->subscribe(changed);
              changed();
            };
            // The source is subscribed first. The direct call then subscribes to the client that
            // is current now and reports the starting value.
            watch->stopSession = source.changes(clientChanged);
            clientChanged();
            return std::function<void()>([watch] { watch->end(); });
          },
  };
}

}  // namespace

Json workflowJson(const WorkflowView& view) {
  const WorkflowRecord& record = view.workflow.record;
  const std::optional<WorkflowSchedule>& schedule = record.schedule;
  // Weekday is sent only for weekly schedules. For example, Weekly at minute 540 on weekday 2
  // gives weekday 2, while Daily gives null. Without a schedule, repeat, minute and tz are null
  // too.
  const bool weekly = schedule && schedule->repeat == WorkflowRepeat::Weekly;
  return Json{{"id", record.id},
              {"spaceId", record.spaceId},
              {"chatId", record.chatId},
              {"channel", view.channel},
              {"kind", workflowKindName(record.kind)},
              {"name", record.name},
              {"ownerId", record.ownerId},
              {"mine", view.mine},
              {"text", textOrNull(view.workflow.text)},
              {"repeat", schedule ? Json(repeatName(schedule->repeat)) : Json(nullptr)},
              {"weekday", weekly ? Json(schedule->weekday) : Json(nullptr)},
              {"minute", schedule ? Json(schedule->minute) : Json(nullptr)},
              {"tz", schedule ? Json(schedule->tz) : Json(nullptr)},
              {"paused", record.paused},
              {"stopped", record.stopped},
              {"waiting", record.waiting},
              {"nextRunAt", textOrNull(record.nextRunAt)},
              {"schedule", view.schedule},
              {"status", view.status}};
}

void defineWorkflowsSurface(Surface& surface, WorkflowsSource source) {
  surface.define("loadWorkflows", onWorkflows(source, [](std::shared_ptr<WorkflowsClient> client, Json args) -> Task<void> {
                   Task<void> loading = client->load(argText(args, "spaceId"));
                   co_await loading;
                 }));
  // Written out instead of using onWorkflows, because it answers the string that create gives back
  // rather than null.
  surface.define("createWorkflow", [source](Json args) -> Task<Json> {
    std::shared_ptr<WorkflowsClient> client = source.current();
    if (!client) throw std::runtime_error(std::string(kSignedOutText));
    // Only kind "recurring" makes a recurring workflow with a schedule. Any other kind reaching
    // this handler makes a welcome workflow without one.
    const bool recurring = argText(args, "kind") == "recurring";
    NewWorkflow workflow{argText(args, "chatId"), recurring ? WorkflowKind::Recurring : WorkflowKind::Welcome,
                         argText(args, "name"), argText(args, "text"),
                         recurring ? argSchedule(args) : std::nullopt};
    Task<std::string> creating = client->create(argText(args, "spaceId"), std::move(workflow));
    co_return Json(co_await creating);
  });
  surface.define("updateWorkflow", onWorkflows(source, [](std::shared_ptr<WorkflowsClient> client, Json args) -> Task<void> {
                   // An absent name, text or repeat stays nullopt in the changes. A repeat with
                   // its fields gives a whole new schedule.
                   WorkflowChanges changes{argOptionalText(args, "name"), argOptionalText(args, "text"),
                                           argSchedule(args), std::nullopt};
                   // Paused is set only when it is sent as a boolean; any other value leaves it
                   // unchanged.
                   if (args.contains("paused") && args.at("paused").is_boolean()) changes.paused = args.at("paused").get<bool>();
                   Task<void> updating =
                       client->update(argText(args, "spaceId"), argText(args, "workflowId"), std::move(changes));
                   co_await updating;
                 }));
  surface.define("deleteWorkflow", onWorkflows(source, [](std::shared_ptr<WorkflowsClient> client, Json args) -> Task<void> {
                   Task<void> removing = client->remove(argText(args, "spaceId"), argText(args, "workflowId"));
                   co_await removing;
                 }));
  surface.define("runWorkflows", onWorkflows(source, [](std::shared_ptr<WorkflowsClient> client, Json) -> Task<void> {
                   co_await client->run();
                 }));
  // Source is moved only here, after every operation above has copied it.
  surface.defineSlice("workflows", workflowsSlice(std::move(source)));
}

}  // namespace velna::core
