// WorkflowsClient against a scripted service (workflow endpoints over the
// chats' stand-in), the stand-in crypto layer and a started MessengerClient.
#include "core/workflows/workflows_client.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/api/testing/recording_transport.h"
#include "core/chats/testing/fake_chat_crypto.h"
#include "core/chats/testing/fake_service.h"
#include "core/chats/testing/manual_clock.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/runtime/testing/until.h"
#include "core/store/sealed_record.h"
#include "core/store/store_test_support.h"

namespace velna::core {
namespace {

using testing::answer;
using testing::fakeEnvelope;
using testing::runOnLoop;
using testing::until;

// The signed-in user; its id "me" matches the id the chat service is built with and the owner_id
// the workflow endpoints stamp, which is what makes a workflow count as `mine`.
const Json kMe = {{"id", "me"}, {"display_name", "Me Myself"}};

// One entry of a channel's member list; the display names here are what a welcome turns into
// mentions, so "bob" and "Cy" become "@Bob" and "@Cy".
Json member(const std::string& id, const std::string& name) {
  return {{"user", {{"id", id}, {"display_name", name}}}, {"role", "member"}};
}

// The content a workflow's text is encrypted as; tests compare an opened envelope against it
// rather than against the bare string.
Json textContent(const std::string& body) { return {{"type", "text"}, {"body", body}}; }

// The content inside one of the stand-in crypto's envelopes.
Json opened(const Json& envelope) { return Json::parse(textField(envelope, "fake"), nullptr, false); }

// The workflow endpoints, in memory; everything else goes to the chats'
// stand-in.
class WorkflowService final : public Transport {
 public:
  // Every request whose path does not mention workflows is handed to this chat service, so
  // channel, member and message reads behave as they do for the messenger.
  explicit WorkflowService(std::shared_ptr<testing::FakeService> chats) : chats_(std::move(chats)) {}

  // What the space list endpoint answers with; a create appends to it, so later ids follow its
  // size.
  std::vector<Json> workflows;
  std::deque<Json> work;  // answers of the next work requests; then none
  std::vector<std::pair<std::string, Json>> calls;  // "PUT /api/workflows/w1/runs" and its body
  // Counts work requests, including those answered with nothing due, so a test can tell how many
  // runs reached the service.
  int workRequests = 0;
  std::set<std::string> failingWelcomes;  // workflow ids whose welcome the service refuses
  // Awaited inside a work request before it answers, which lets a test hold a run open at that
  // point.
  std::function<Task<void>()> beforeWork;

  // Routes by path: work requests are answered from the queue and never recorded; every other
  // workflow request is recorded in `calls` and then answered by method and prefix.
  Task<TransportResponse> fetch(TransportRequest request) override {
    // Cuts the origin off, keeping "/api/..." onward, so the same lines match whatever base URL
    // the client uses.
    const std::string path = request.url.substr(request.url.find("/api/"));
    // A space's list path "/api/spaces/s1/workflows" contains "workflows" too, so it stays here
    // rather than going to the chats.
    if (path.find("workflows") == std::string::npos) co_return co_await chats_->fetch(std::move(request));
    // Parsed without exceptions: no body gives null and an unparsable one gives a discarded value,
    // never a throw.
    const Json body = request.body ? Json::parse(*request.body, nullptr, false) : Json();
    const std::string line = request.method + " " + path;
    if (line == "GET /api/workflows/work") {
      ++workRequests;
      if (beforeWork) co_await beforeWork();
      // Once the queue runs out, each request gets "later" with no items, so extra runs find
      // nothing due.
      Json next = work.empty() ? Json{{"as_of", "later"}, {"items", Json::array()}} : work.front();
      if (!work.empty()) work.pop_front();
      co_return answer(200, next.dump());
    }
    // Recorded before any routing, so a refused welcome is still seen by `sent`, as the
    // broken-workflow test needs for w4.
    calls.emplace_back(line, body);
    // Lists every stored workflow whatever the space id in the path.
    if (line.starts_with("GET /api/spaces/")) co_return answer(200, Json(workflows).dump());
    if (line.starts_with("POST /api/spaces/")) {
      Json made = body;
      // Ids count up from the list's size: the first create on an empty list is "w1", the third
      // "w3", which the creating test checks against the number of posts.
      made["id"] = "w" + std::to_string(workflows.size() + 1);
      made["space_id"] = "s1";
      made["owner_id"] = "me";
      workflows.push_back(made);
      co_return answer(200, made.dump());
    }
    if (line.starts_with("POST /api/workflows/")) {
      // For "/api/workflows/w4/welcome" this leaves "w4/welcome", and the next line cuts at the
      // slash to match "w4".
      const std::string id = path.substr(std::string("/api/workflows/").size());
      if (failingWelcomes.contains(id.substr(0, id.find('/')))) co_return answer(500, R"({"detail":"down"})");
    }
    // PATCH, PUT of runs, accepted welcomes and deletes all end here with an empty 204.
    co_return answer(204, "");
  }

  // The bodies sent as `line`.
  std::vector<Json> sent(const std::string& line) const {
    // Bodies come out in the order sent, so index 0 is the first such request.
    std::vector<Json> bodies;
    for (const auto& [each, body] : calls) {
      if (each == line) bodies.push_back(body);
    }
    return bodies;
  }

 private:
  std::shared_ptr<testing::FakeService> chats_;
};

// A stored workflow in channel "ch" of space "s1", owned by "me" and named "Hello"; its definition
// is the text sealed in an envelope the crypto used here can open.
Json workflowRecord(const std::string& id, const std::string& kind, const std::string& text) {
  return {{"id", id},           {"space_id", "s1"}, {"chat_id", "ch"},
          {"kind", kind},       {"name", "Hello"},  {"owner_id", "me"},
          {"definition", fakeEnvelope(textContent(text))}};
}

class WorkflowsClientTest : public ::testing::Test {
 protected:
  // "ch" holds the user with two others; "other" holds only bob, so writing there is refused; a
  // chat named "gone" is never added.
  WorkflowsClientTest() {
    chats->addChat({{"id", "ch"},
                    {"kind", "channel"},
                    {"title", "general"},
                    {"member_count", 3},
                    {"members", {member("me", "Me Myself"), member("bob", "Bob"), member("cy", "Cy")}}});
    chats->addChat({{"id", "other"},
                    {"kind", "channel"},
                    {"title", "private"},
                    {"member_count", 1},
                    {"members", {member("bob", "Bob")}}});
  }

  // The messenger is started as kMe before the workflows client is made, and both share one
  // ApiClient and crypto layer, so encryption counts cover both.
  Task<std::shared_ptr<WorkflowsClient>> start() {
    table = co_await Database::open(folder.path(), "velna-me", worker.executor());
    // No access token is ever supplied; the transport is the scripted service.
    auto api = std::make_shared<ApiClient>("https://service.test", [] { return std::optional<std::string>(); }, service);
    messenger = MessengerClient::create({.api = api,
                                         .crypto = crypto,
                                         .store = SealedStore(*table, pickle),
                                         .clock = std::make_shared<testing::ManualClock>(),
                                         .connect = {},
                                         .deviceConfirmed = {}});
    Task<void> starting = messenger->start(kMe);
    co_await starting;
    co_return WorkflowsClient::create({.api = api, .crypto = crypto, .messenger = messenger});
  }

  // Stops both clients and lets their background work end before the loop does.
  Task<void> finish(std::shared_ptr<WorkflowsClient>& client) {
    // The workflows client is stopped and released first, so nothing of it still calls the
    // messenger once that stops.
    client->stop();
    client.reset();
    messenger->stop();
    // A use count of one means only this fixture still holds the messenger, so its background
    // tasks have let go of it.
    co_await until([&] { return messenger.use_count() == 1; });
    co_await messenger->writesSettled();
    const std::string barrier = "barrier";
    // Three awaited reads of an arbitrary key through the same table, used as a barrier after the
    // messenger's writes.
    for (int i = 0; i < 3; ++i) co_await table->get(barrier);
  }

  // Holds the database files for the test's length.
  testing::TempFolder folder;
  WorkerThread worker;
  // Empty until `start` opens it.
  std::optional<Database> table;
  std::shared_ptr<testing::FakeService> chats = std::make_shared<testing::FakeService>("me");
  // Declared after `chats` because its initialiser uses it; members initialise in declaration
  // order.
  std::shared_ptr<WorkflowService> service = std::make_shared<WorkflowService>(chats);
  std::shared_ptr<testing::FakeChatCrypto> crypto = std::make_shared<testing::FakeChatCrypto>();
  std::shared_ptr<MessengerClient> messenger;
  // Always the same key bytes, so the sealed store opens the same way in every test.
  PickleKeySource pickle = []() -> Task<SecretBytes> { co_return SecretBytes::copyOf(Bytes(kPickleKeySize, 7)); };
};

// Two people joining at once get one welcome post: the mentions come first, in the order the work
// item lists them, then the text.
TEST_F(WorkflowsClientTest, AWelcomeForTwoPeopleIsOneMessageMentioningBoth) {
  service->work.push_back({{"as_of", "t0"},
                           {"items", {{{"workflow", workflowRecord("w1", "welcome", "Glad you are here.")},
                                       {"welcome", {"bob", "cy"}}}}}});
  runOnLoop([&]() -> Task<void> {
    auto client = co_await start();
    co_await client->run();
    const std::vector<Json> welcomes = service->sent("POST /api/workflows/w1/welcome");
    EXPECT_EQ(welcomes.size(), 1u);
    // Guards the indexing below, so a failed size check reports instead of reading past the end.
    if (!welcomes.empty()) {
      const Json content = opened(welcomes[0]["envelope"]);
      EXPECT_EQ(content["body"], "@Bob @Cy Glad you are here.");
      EXPECT_EQ(content["mentions"], Json({"bob", "cy"}));
      EXPECT_EQ(content["workflow"], Json({{"id", "w1"}, {"kind", "welcome"}, {"name", "Hello"}}));
      EXPECT_EQ(welcomes[0]["user_ids"], Json({"bob", "cy"}));
      // Only the client id's length is checked, not its value.
      EXPECT_EQ(textField(welcomes[0], "client_id").size(), 36u);
    }
    co_await finish(client);
  });
}

// Pending runs of a recurring workflow go out in a single PUT; the work answer's as_of and replace
// flag are echoed back with them.
TEST_F(WorkflowsClientTest, ThreePendingRunsAreThreeEnvelopesInOnePut) {
  service->work.push_back({{"as_of", "t0"},
                           {"items", {{{"workflow", workflowRecord("w2", "recurring", "Standup in five.")},
                                       {"runs", {"r1", "r2", "r3"}},
                                       {"replace", true}}}}});
  runOnLoop([&]() -> Task<void> {
    auto client = co_await start();
    // Taken after start, so encryptions the messenger made while starting are not counted.
    const int before = crypto->encrypts;
    co_await client->run();
    const std::vector<Json> puts = service->sent("PUT /api/workflows/w2/runs");
    EXPECT_EQ(puts.size(), 1u);
    // Three runs and the fresh definition, each encrypted on its own.
    EXPECT_EQ(crypto->encrypts - before, 4);
    if (!puts.empty()) {
      const Json& body = puts[0];
      EXPECT_EQ(body["as_of"], "t0");
      EXPECT_EQ(body["replace"], true);
      EXPECT_EQ(opened(body["definition"]), textContent("Standup in five."));
      std::set<std::string> clientIds;
      std::vector<std::string> instants;
      for (const Json& run : body["runs"]) {
        clientIds.insert(textField(run, "client_id"));
        instants.push_back(textField(run, "send_at"));
        EXPECT_EQ(opened(run["envelope"])["workflow"]["kind"], "recurring");
        EXPECT_EQ(opened(run["envelope"])["body"], "Standup in five.");
      }
      // send_at takes each run id in order, and each run has its own client id.
      EXPECT_EQ(instants, (std::vector<std::string>{"r1", "r2", "r3"}));
      EXPECT_EQ(clientIds.size(), 3u);
    }
    co_await finish(client);
  });
}

// w3 cannot be decrypted, so no welcome is posted for it; w4's post is answered 500; w5 is still
// posted and the run resolves without raising.
TEST_F(WorkflowsClientTest, OneBrokenWorkflowDoesNotStopTheOthers) {
  crypto->invalid.insert("workflow:w3");  // this device cannot read w3
  service->failingWelcomes.insert("w4");
  service->work.push_back({{"as_of", "t0"},
                           {"items",
                            {{{"workflow", workflowRecord("w3", "welcome", "x")}, {"welcome", {"bob"}}},
                             {{"workflow", workflowRecord("w4", "welcome", "y")}, {"welcome", {"bob"}}},
                             {{"workflow", workflowRecord("w5", "welcome", "z")}, {"welcome", {"cy"}}}}}});
  runOnLoop([&]() -> Task<void> {
    auto client = co_await start();
    co_await client->run();
    EXPECT_TRUE(service->sent("POST /api/workflows/w3/welcome").empty());
    EXPECT_EQ(service->sent("POST /api/workflows/w4/welcome").size(), 1u);
    EXPECT_EQ(service->sent("POST /api/workflows/w5/welcome").size(), 1u);
    co_await finish(client);
  });
}

// Three runs asked for while the first is held inside its work request end in exactly two work
// requests: the later two requests share one rerun.
TEST_F(WorkflowsClientTest, RequestsDuringARunMakeItRunOnceMore) {
  Signal release;
  bool holding = true;
  service->beforeWork = [&]() -> Task<void> {
    // Only the first request waits; `holding` is cleared before release so the rerun's request
    // answers at once.
    if (holding) co_await release;
  };
  runOnLoop([&]() -> Task<void> {
    auto client = co_await start();
    int ended = 0;
    for (int i = 0; i < 3; ++i) {
      spawn(withCaptures([client, &ended]() -> Task<void> {
        co_await client->run();
        ++ended;
      }));
    }
    // Waits until the first run is blocked inside the service, so the other two requests arrive
    // during it.
    co_await until([&] { return service->workRequests == 1; });
    holding = false;
    release.resolve({});
    co_await until([&] { return ended == 3; });
    EXPECT_EQ(service->workRequests, 2);
    co_await finish(client);
  });
}

// A workflow whose key is missing is still listed, with no text; order follows the service's list,
// and the schedule wording names the channel by its title.
TEST_F(WorkflowsClientTest, LoadingReadsTextsAsMessagesOfTheirChannels) {
  service->workflows = {workflowRecord("w6", "welcome", "Readable"), workflowRecord("w7", "welcome", "Not for us")};
  crypto->missingKeys.insert("workflow:w7");
  runOnLoop([&]() -> Task<void> {
    auto client = co_await start();
    // Loads the chat list before the workflows, whose wording refers to the channel "general".
    co_await messenger->refreshChats();
    Task<void> loading = client->load("s1");
    co_await loading;
    const auto shown = client->shown("s1");
    // A space never loaded answers none, not an empty list.
    EXPECT_FALSE(client->shown("s2"));
    EXPECT_EQ(shown ? shown->size() : 0u, 2u);
    if (shown && shown->size() == 2) {
      EXPECT_EQ((*shown)[0].workflow.text, "Readable");
      EXPECT_EQ((*shown)[1].workflow.text, std::nullopt);
      EXPECT_EQ((*shown)[0].schedule, "When someone joins #general");
      EXPECT_TRUE((*shown)[0].mine);
    }
    co_await finish(client);
  });
}

// Each kind sends only its own schedule fields: a welcome none, daily repeat, minute and time
// zone, weekly those plus weekday; names are trimmed.
TEST_F(WorkflowsClientTest, CreatingSendsTheScheduleFieldsOfItsKind) {
  struct Case {
    NewWorkflow workflow;
    Json expected;  // the fields sent besides the definition
  } cases[] = {
      {{"ch", WorkflowKind::Welcome, " Hi ", "Welcome!", std::nullopt},
       {{"chat_id", "ch"}, {"kind", "welcome"}, {"name", "Hi"}}},
      {{"ch", WorkflowKind::Recurring, "Daily", "Standup.", WorkflowSchedule{WorkflowRepeat::Daily, 540, "", 4}},
       {{"chat_id", "ch"}, {"kind", "recurring"}, {"name", "Daily"}, {"repeat", "daily"}, {"minute", 540}, {"tz", "UTC"}}},
      {{"ch", WorkflowKind::Recurring, "Weekly", "Review.",
        WorkflowSchedule{WorkflowRepeat::Weekly, 600, "Europe/London", 4}},
       {{"chat_id", "ch"},
        {"kind", "recurring"},
        {"name", "Weekly"},
        {"repeat", "weekly"},
        {"minute", 600},
        {"tz", "Europe/London"},
        {"weekday", 4}}},
  };
  runOnLoop([&]() -> Task<void> {
    auto client = co_await start();
    for (Case& each : cases) {
      const std::string text = each.workflow.text;
      Task<std::string> creating = client->create("s1", each.workflow);
      const std::string id = co_await creating;
      const std::vector<Json> posted = service->sent("POST /api/spaces/s1/workflows");
      EXPECT_EQ(id, "w" + std::to_string(posted.size()));
      Json sent = posted.back();
      EXPECT_EQ(opened(sent["definition"]), textContent(text));
      sent.erase("definition");
      EXPECT_EQ(sent, each.expected);
    }
    // Created workflows are in the published snapshot without any load.
    EXPECT_EQ(client->getState()->at("s1").size(), 3u);
    co_await finish(client);
  });
}

// Each refused case raises before anything is posted: non-members and unknown chats get the 403
// text, and names, texts and minutes out of bounds get their own texts.
TEST_F(WorkflowsClientTest, CreatingIsRefusedOutsideTheChannelAndOutOfBounds) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await start();
    struct Case {
      NewWorkflow workflow;
      std::string expected;
    } cases[] = {
        {{"other", WorkflowKind::Welcome, "Hi", "Welcome!", std::nullopt}, "403 Join the channel to write its workflows."},
        {{"gone", WorkflowKind::Welcome, "Hi", "Welcome!", std::nullopt}, "403 Join the channel to write its workflows."},
        {{"ch", WorkflowKind::Welcome, "  ", "Welcome!", std::nullopt}, "Give the workflow a name."},
        {{"ch", WorkflowKind::Welcome, std::string(81, 'n'), "Welcome!", std::nullopt},
         "Workflow names can be up to 80 characters."},
        {{"ch", WorkflowKind::Welcome, "Hi", std::string(4001, 't'), std::nullopt},
         "Workflow messages can be up to 4000 characters."},
        {{"ch", WorkflowKind::Recurring, "Hi", "Text", WorkflowSchedule{WorkflowRepeat::Daily, 1440, "UTC", 0}},
         "Choose a time between 00:00 and 23:59 and a day of the week."},
    };
    for (Case& each : cases) {
      std::string outcome = "created";
      try {
        Task<std::string> creating = client->create("s1", each.workflow);
        co_await creating;
      } catch (const ApiError& error) {
        outcome = std::to_string(error.status) + " " + error.detail;
      } catch (const WorkflowRefused& error) {
        outcome = error.what();
      }
      EXPECT_EQ(outcome, each.expected);
    }
    // Eighty characters of a script beyond ASCII are eighty, not 160 bytes.
    std::string greek;
    for (int i = 0; i < 80; ++i) greek += "λ";
    Task<std::string> creating = client->create("s1", {"ch", WorkflowKind::Welcome, greek, "Welcome!", std::nullopt});
    co_await creating;
    // Only the final create reached the service, so every refused case stopped before posting.
    EXPECT_EQ(service->sent("POST /api/spaces/s1/workflows").size(), 1u);
    co_await finish(client);
  });
}

// An edit sends just the fields that differ from the loaded record, and the text is re-encrypted
// only when it changed.
TEST_F(WorkflowsClientTest, UpdatingSendsOnlyWhatChangedAndReencryptsOnlyNewText) {
  Json weekly = workflowRecord("w1", "recurring", "Review.");
  weekly.update({{"repeat", "weekly"}, {"minute", 600}, {"tz", "UTC"}, {"weekday", 4}});
  service->workflows = {weekly};
  runOnLoop([&]() -> Task<void> {
    auto client = co_await start();
    // Loaded first, so the update has a record to compare its changes against.
    Task<void> loading = client->load("s1");
    co_await loading;
    const int before = crypto->encrypts;
    Task<void> rescheduling = client->update(
        "s1", "w1", {"Hello", "Review.", WorkflowSchedule{WorkflowRepeat::Weekly, 660, "UTC", 4}, true});
    co_await rescheduling;
    EXPECT_EQ(crypto->encrypts, before);
    Task<void> rewriting = client->update("s1", "w1", {std::nullopt, "Review, please.", std::nullopt, std::nullopt});
    co_await rewriting;
    EXPECT_EQ(crypto->encrypts, before + 1);
    const std::vector<Json> patches = service->sent("PATCH /api/spaces/s1/workflows/w1");
    EXPECT_EQ(patches.size(), 2u);
    if (patches.size() == 2) {
      EXPECT_EQ(patches[0], Json({{"minute", 660}, {"paused", true}}));
      EXPECT_EQ(patches[1].size(), 1u);
      EXPECT_EQ(opened(patches[1]["definition"]), textContent("Review, please."));
    }
    co_await finish(client);
  });
}

// After a catch-up the client asks for due work; a due event starts a run; an update event reloads
// a space only once it has been loaded.
TEST_F(WorkflowsClientTest, TheConnectionRunsDueWorkAndReloadsOnlyLoadedSpaces) {
  service->workflows = {workflowRecord("w1", "welcome", "Hi.")};
  runOnLoop([&]() -> Task<void> {
    auto client = co_await start();
    RealtimeHooks hooks;
    client->attach(hooks);
    // After a catch-up.
    Task<void> afterCatchUp = hooks.runDueWorkflows();
    co_await afterCatchUp;
    EXPECT_EQ(service->workRequests, 1);
    // When the service says work is due.
    service->work.push_back(
        {{"as_of", "t1"}, {"items", {{{"workflow", workflowRecord("w1", "welcome", "Hi.")}, {"welcome", {"bob"}}}}}});
    // Not awaited, so the test waits for the welcome to appear instead.
    hooks.workflowsDue(Json::object());
    co_await until([&] { return !service->sent("POST /api/workflows/w1/welcome").empty(); });

    const auto lists = [&] { return service->sent("GET /api/spaces/s1/workflows").size(); };
    // Arrives before s1 is loaded, so it fetches nothing and the load below is the first list
    // request.
    hooks.workflowsUpdated({{"space_id", "s1"}});
    Task<void> loading = client->load("s1");
    co_await loading;
    EXPECT_EQ(lists(), 1u);  // not loaded before: the event did not fetch it
    hooks.workflowsUpdated({{"space_id", "s1"}});
    co_await until([&] { return lists() == 2; });
    hooks.workflowsUpdated({{"space_id", "s2"}});
    // A payload with no space id fetches nothing.
    hooks.workflowsUpdated(Json::array());
    co_await finish(client);
    // Checked after finish so any late reload would have been counted.
    EXPECT_EQ(lists(), 2u);
    EXPECT_TRUE(service->sent("GET /api/spaces/s2/workflows").empty());
  });
}

// Posting a welcome makes the open channel read its messages again.
TEST_F(WorkflowsClientTest, AWelcomeSynchronisesTheChannelWhenItIsOpen) {
  service->work.push_back(
      {{"as_of", "t0"}, {"items", {{{"workflow", workflowRecord("w1", "welcome", "Hi.")}, {"welcome", {"bob"}}}}}});
  runOnLoop([&]() -> Task<void> {
    auto client = co_await start();
    Task<void> opening = messenger->openChat("ch");
    co_await opening;
    const auto reads = [&] {
      return std::count_if(chats->requestLines.begin(), chats->requestLines.end(),
                           [](const std::string& line) { return line.starts_with("GET /api/chats/ch/messages"); });
    };
    const auto before = reads();
    co_await client->run();
    EXPECT_EQ(service->sent("POST /api/workflows/w1/welcome").size(), 1u);
    EXPECT_GT(reads(), before);
    co_await finish(client);
  });
}

}  // namespace
}  // namespace velna::core
