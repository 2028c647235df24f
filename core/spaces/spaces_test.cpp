// Spaces against a recording transport and a host that writes down what the
// chats were asked to do, in order.
#include "core/spaces/spaces.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/api/testing/recording_transport.h"
#include "core/runtime/testing/failure_of.h"
#include "core/runtime/testing/run_on_loop.h"

namespace velna::core {
namespace {

using testing::answer;
using testing::failureOf;
using testing::RecordingTransport;
using testing::runOnLoop;

// Records each host call as a step string, so tests check both which refreshes followed a change
// and their order. spaces() answers whatever `shown` holds, which is how tests seed the spaces
// that answers are merged into.
class FakeHost final : public SpacesHost {
 public:
  std::vector<Space> shown;
  std::vector<std::string> steps;  // "put c1", "chats", "chat c1", "rotate c1", "read s1"
  // When set, rotateGroupKey records its step before throwing, so tests see that a rotation was
  // attempted even when it fails.
  bool rotationFails = false;

  std::vector<Space> spaces() const override { return shown; }
  void showSpaces(std::vector<Space> spaces) override {
    shown = std::move(spaces);
    steps.push_back("spaces");
  }
  void putChat(Json chat) override { steps.push_back("put " + chat.at("id").get<std::string>()); }
  Task<void> refreshChats() override {
    steps.push_back("chats");
    co_return;
  }
  Task<void> refreshChat(std::string chatId) override {
    steps.push_back("chat " + chatId);
    co_return;
  }
  Task<void> rotateGroupKey(std::string chatId) override {
    steps.push_back("rotate " + chatId);
    if (rotationFails) throw std::runtime_error("The key could not be replaced.");
    co_return;
  }
  Task<void> markSpaceRead(std::string spaceId) override {
    steps.push_back("read " + spaceId);
    co_return;
  }
};

using Steps = std::vector<std::string>;

// Only id and name are set and every other field keeps its default, which lets merge tests tell
// which fields an answer changed.
Space space(const std::string& id, const std::string& name) {
  Space made;
  made.id = id;
  made.name = name;
  return made;
}

class SpacesTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  // The client and the Spaces share one origin, which is the prefix that answerTo and requestLines
  // strip to get "METHOD path". The token provider answers no token.
  Spaces spaces{std::make_shared<ApiClient>("https://velna.example", [] { return std::optional<std::string>(); },
                                            transport),
                host, "https://velna.example"};

  // Answers `body` to requests whose "METHOD path" is `line`, 200 "{}" to others.
  void answerTo(std::map<std::string, std::string> bodies) {
    // The map is copied into the lambda, so it outlives this call's argument.
    transport->respond = [bodies](const TransportRequest& request) {
      const std::string path = request.url.substr(std::string("https://velna.example").size());
      const auto it = bodies.find(request.method + " " + path);
      return it == bodies.end() ? answer(200) : answer(200, it->second);
    };
  }

  // Lines come back in sending order, so whole request sequences can be compared.
  std::vector<std::string> requestLines() const {
    std::vector<std::string> lines;
    for (const TransportRequest& request : transport->requests) {
      lines.push_back(request.method + " " + request.url.substr(std::string("https://velna.example").size()));
    }
    return lines;
  }

  // A request without a body parses as null. An index past the recorded requests throws from at().
  Json bodyOf(std::size_t index) const { return Json::parse(transport->requests.at(index).body.value_or("null")); }
};

// Here the list answer is a bare array. Of its three records the one without an id is dropped,
// leaving two spaces, and "owner" and "guest" map to their SpaceRole values.
TEST_F(SpacesTest, RefreshingReadsTheListAndDropsRecordsWithoutAnId) {
  answerTo({{"GET /api/spaces",
             R"([{"id":"s1","name":"Choir","role":"owner"},{"name":"no id"},{"id":"s2","name":"Club","role":"guest"}])"}});
  runOnLoop([&]() -> Task<void> { co_await spaces.refreshSpaces(); });
  ASSERT_EQ(host->shown.size(), 2u);
  EXPECT_EQ(host->shown[0].role, SpaceRole::Owner);
  EXPECT_EQ(host->shown[1].id, "s2");
  EXPECT_EQ(host->shown[1].role, SpaceRole::Guest);
}

// The list answer here is an object under "spaces", unlike the bare array above. Creating answers
// the space bare, while joining wraps it under "space". The join code "a b" travels as "a%20b".
// Each change is followed by one GET of the list and the host steps "spaces" then "chats".
TEST_F(SpacesTest, CreatingAndJoiningRefreshSpacesAndChatsAndAnswerTheSpace) {
  answerTo({{"POST /api/spaces", R"({"id":"s1","name":"Choir","role":"owner"})"},
            {"POST /api/spaces/join/a%20b", R"({"space":{"id":"s2","name":"Club"}})"},
            {"GET /api/spaces", R"({"spaces":[{"id":"s1"},{"id":"s2"}]})"}});
  runOnLoop([&]() -> Task<void> {
    const Space made = co_await spaces.createSpace("Choir", "");
    EXPECT_EQ(made.id, "s1");
    const Space joined = co_await spaces.joinSpace("a b");
    EXPECT_EQ(joined.id, "s2");
  });
  EXPECT_EQ(requestLines(), (Steps{"POST /api/spaces", "GET /api/spaces", "POST /api/spaces/join/a%20b",
                                   "GET /api/spaces"}));
  // "about" is sent even when empty.
  EXPECT_EQ(bodyOf(0), (Json{{"name", "Choir"}, {"about", ""}}));
  EXPECT_EQ(host->steps, (Steps{"spaces", "chats", "spaces", "chats"}));
  EXPECT_EQ(host->shown.size(), 2u);
}

// Each answer lacks the record its call needs: a space without an id, a chat without an id, and an
// array where an object is expected. All three calls raise, and the host is never touched, so
// nothing half-applied is shown.
TEST_F(SpacesTest, AnswersWithoutTheirRecordCannotBeUsed) {
  answerTo({{"POST /api/spaces", R"({"name":"Choir"})"},
            {"POST /api/spaces/s1/channels", R"({"chat":{"kind":"channel"}})"},
            {"POST /api/spaces/shares/k", "[]"}});
  const NewChannel news{.name = "news", .topic = "", .isPrivate = false, .announcement = false, .everyone = false};
  runOnLoop([&]() -> Task<void> {
    EXPECT_FALSE((co_await failureOf(spaces.createSpace("Choir", ""))).empty());
    EXPECT_FALSE((co_await failureOf(spaces.createChannel("s1", news))).empty());
    EXPECT_FALSE((co_await failureOf(spaces.acceptShare("k", "s1"))).empty());
  });
  EXPECT_TRUE(host->steps.empty());
}

// Leave is a POST to ".../leave", while Delete is a DELETE on the space itself. Both are followed
// by a refresh of the spaces and the chats.
TEST_F(SpacesTest, LeavingOrDeletingASpace) {
  runOnLoop([&]() -> Task<void> {
    co_await spaces.leaveSpace("s1", Departure::Leave);
    co_await spaces.leaveSpace("s2", Departure::Delete);
  });
  EXPECT_EQ(requestLines(),
            (Steps{"POST /api/spaces/s1/leave", "GET /api/spaces", "DELETE /api/spaces/s2", "GET /api/spaces"}));
  EXPECT_EQ(host->steps, (Steps{"spaces", "chats", "spaces", "chats"}));
}

// Name and topic are trimmed of spaces and newlines: "  News " becomes "News" and " weekly\n"
// becomes "weekly". The private channel asks for everyone but is sent with everyone false. The
// second, not private, keeps everyone true.
TEST_F(SpacesTest, CreatingAChannelSendsItTrimmedAndPutsTheChat) {
  answerTo({{"POST /api/spaces/s1/channels", R"({"chat":{"id":"c9","kind":"channel","space_id":"s1"}})"}});
  const NewChannel news{.name = "  News ", .topic = " weekly\n", .isPrivate = true, .announcement = true, .everyone = true};
  const NewChannel all{.name = "all", .topic = "", .isPrivate = false, .announcement = false, .everyone = true};
  runOnLoop([&]() -> Task<void> {
    const std::string id = co_await spaces.createChannel("s1", news);
    EXPECT_EQ(id, "c9");
    co_await spaces.createChannel("s1", all);
  });
  EXPECT_EQ(bodyOf(0), (Json{{"name", "News"}, {"topic", "weekly"}, {"private", true}, {"announcement", true},
                             {"everyone", false}}));
  EXPECT_EQ(bodyOf(1)["everyone"], true);
  EXPECT_EQ(host->steps, (Steps{"put c9", "put c9"}));
}

// The removal is one DELETE request, and the host rotates the key before the chat is fetched
// again.
TEST_F(SpacesTest, RemovingSomeoneRotatesTheKeyBeforeTheChatIsFetchedAgain) {
  runOnLoop([&]() -> Task<void> { co_await spaces.removeFromChannel("s1", "c1", "u7"); });
  EXPECT_EQ(requestLines(), (Steps{"DELETE /api/spaces/s1/channels/c1/members/u7"}));
  EXPECT_EQ(host->steps, (Steps{"rotate c1", "chat c1"}));
}

// The rotation's own message is what the caller sees, and "chat c1" never runs.
TEST_F(SpacesTest, AFailedRotationAbortsARemoval) {
  host->rotationFails = true;
  runOnLoop([&]() -> Task<void> {
    EXPECT_EQ(co_await failureOf(spaces.removeFromChannel("s1", "c1", "u7")), "The key could not be replaced.");
  });
  EXPECT_EQ(host->steps, (Steps{"rotate c1"}));
}

// Both rotate and then refresh despite the failure. Leaving a channel refreshes all chats, while
// stopping a share refreshes only that channel. The rotations themselves send no request from
// Spaces.
TEST_F(SpacesTest, LeavingAndStopSharingIgnoreAFailedRotation) {
  host->rotationFails = true;
  runOnLoop([&]() -> Task<void> {
    co_await spaces.leaveChannel("s1", "c1");
    co_await spaces.stopSharing("s1", "c2", "s2");
  });
  EXPECT_EQ(requestLines(),
            (Steps{"POST /api/spaces/s1/channels/c1/leave", "DELETE /api/spaces/s1/channels/c2/shares/s2"}));
  EXPECT_EQ(host->steps, (Steps{"rotate c1", "chats", "rotate c2", "chat c2"}));
}

// Updating and deleting fetch the chat again by id. Joining puts the chat its answer carries; here
// that is the chat record itself, not one wrapped under "chat" as createChannel's answer is.
TEST_F(SpacesTest, ChannelChangesFetchTheChatAgain) {
  answerTo({{"POST /api/spaces/s1/channels/c3/join", R"({"id":"c3","kind":"channel","space_id":"s1"})"}});
  const Json topic = {{"topic", "t"}};
  runOnLoop([&]() -> Task<void> {
    co_await spaces.updateChannel("s1", "c1", topic);
    co_await spaces.deleteChannel("s1", "c2");
    co_await spaces.joinChannel("s1", "c3");
  });
  EXPECT_EQ(requestLines(), (Steps{"PATCH /api/spaces/s1/channels/c1", "DELETE /api/spaces/s1/channels/c2",
                                   "POST /api/spaces/s1/channels/c3/join"}));
  EXPECT_EQ(bodyOf(0), (Json{{"topic", "t"}}));
  EXPECT_EQ(host->steps, (Steps{"chat c1", "chat c2", "put c3"}));
}

// The answer carries role "owner", yet the shown space keeps Admin and its name. The merge is
// followed by showing the spaces and refreshing the chats.
TEST_F(SpacesTest, NotificationSettingsAreMergedIntoTheSpace) {
  host->shown = {space("s1", "Choir"), space("s2", "Club")};
  host->shown[0].role = SpaceRole::Admin;
  answerTo({{"PATCH /api/spaces/s1/notifications", R"({"muted_until":null,"mentions_only":false,"role":"owner"})"}});
  const Json settings = {{"muted_until", nullptr}, {"mentions_only", false}};
  runOnLoop([&]() -> Task<void> { co_await spaces.setSpaceNotifications("s1", settings); });
  EXPECT_EQ(bodyOf(0), (Json{{"muted_until", nullptr}, {"mentions_only", false}}));
  EXPECT_FALSE(host->shown[0].mentionsOnly);
  EXPECT_EQ(host->shown[0].role, SpaceRole::Admin);  // only the notification fields are taken
  EXPECT_EQ(host->shown[0].name, "Choir");
  EXPECT_EQ(host->steps, (Steps{"spaces", "chats"}));
}

// The request carries the whole map, both on and off. The answer's apps replace the space's, so
// "tamsel", absent from the answer, is absent afterwards.
TEST_F(SpacesTest, AppsAreSwitchedThroughTheSpaceAndItsAnswerReplacesIt) {
  host->shown = {space("s1", "Choir")};
  answerTo({{"PATCH /api/spaces/s1", R"({"id":"s1","name":"Choir","apps":{"ostrune":false}})"}});
  const std::map<std::string, bool> apps = {{"ostrune", false}, {"tamsel", true}};
  runOnLoop([&]() -> Task<void> { co_await spaces.updateSpaceApps("s1", apps); });
  EXPECT_EQ(bodyOf(0), (Json{{"apps", {{"ostrune", false}, {"tamsel", true}}}}));
  EXPECT_EQ(host->shown[0].apps, (std::map<std::string, bool>{{"ostrune", false}}));
}

// The answer's id "s2" differs from "s1", so the shown space keeps its name "Choir".
TEST_F(SpacesTest, AnAnswerAboutAnotherSpaceReplacesNothing) {
  host->shown = {space("s1", "Choir")};
  answerTo({{"PATCH /api/spaces/s1", R"({"id":"s2","name":"Other"})"}});
  const std::map<std::string, bool> apps = {{"ostrune", false}};
  runOnLoop([&]() -> Task<void> { co_await spaces.updateSpaceApps("s1", apps); });
  EXPECT_EQ(host->shown[0].name, "Choir");
}

// The code "k/1" travels as "k%2F1", and the body names the space to take the channel into. The
// chat is put even though its own space_id is "s9". Only the spaces are refreshed afterwards, not
// the chats.
TEST_F(SpacesTest, AcceptingAShare) {
  answerTo({{"POST /api/spaces/shares/k%2F1", R"({"chat":{"id":"c4","kind":"channel","space_id":"s9"}})"}});
  runOnLoop([&]() -> Task<void> { EXPECT_EQ(co_await spaces.acceptShare("k/1", "s1"), "c4"); });
  EXPECT_EQ(bodyOf(0), (Json{{"space_id", "s1"}}));
  EXPECT_EQ(host->steps, (Steps{"put c4", "spaces"}));
}

// Only a boolean true under "deleted" or "notifications" adds the chats refresh. "yes" does not,
// and a null payload acts like an empty one.
TEST_F(SpacesTest, SpaceEvents) {
  const std::pair<Json, Steps> cases[] = {
      {Json::object(), Steps{"spaces"}},
      {Json{{"deleted", true}}, Steps{"spaces", "chats"}},
      {Json{{"notifications", true}}, Steps{"spaces", "chats"}},
      {Json{{"deleted", "yes"}}, Steps{"spaces"}},
      {Json(nullptr), Steps{"spaces"}},
  };
  for (const auto& [payload, steps] : cases) {
    // Clearing the steps before each case keeps each expectation to its own call.
    host->steps.clear();
    runOnLoop([&]() -> Task<void> { co_await spaces.spaceUpdated(payload); });
    EXPECT_EQ(host->steps, steps) << payload.dump();
  }
}

// The invite link is the origin, "/spaces/join/" and the answered code. markSpaceRead goes through
// the host and sends no request. allChannels asks with all=true and, under the default "{}"
// answer, answers an empty object.
TEST_F(SpacesTest, InviteLinksAndMarkingRead) {
  answerTo({{"POST /api/spaces/s1/invite", R"({"code":"Xy-1"})"}});
  runOnLoop([&]() -> Task<void> {
    EXPECT_EQ(co_await spaces.inviteLink("s1"), "https://velna.example/spaces/join/Xy-1");
    co_await spaces.markSpaceRead("s1");
    const Json all = co_await spaces.allChannels("s1");
    EXPECT_EQ(all, Json::object());
  });
  EXPECT_EQ(requestLines(), (Steps{"POST /api/spaces/s1/invite", "GET /api/spaces/s1/channels?all=true"}));
  EXPECT_EQ(host->steps, (Steps{"read s1"}));
}

}  // namespace
}  // namespace velna::core
