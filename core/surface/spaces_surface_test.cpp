// The spaces' part of the surface: refusals before the core, the `spaces`
// slice made from a state, and the operations on a signed-in user's spaces.
#include "core/surface/spaces_surface.h"

#include <gtest/gtest.h>

#include "core/api/testing/recording_transport.h"
#include "core/chats/testing/fake_chat_crypto.h"
#include "core/chats/testing/fake_service.h"
#include "core/chats/testing/manual_clock.h"
#include "core/runtime/testing/failure_of.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/runtime/testing/until.h"
#include "core/spaces/messenger_spaces_host.h"
#include "core/store/store_test_support.h"
#include "core/store/worker_thread.h"
#include "core/surface/chats_slices.h"
#include "core/surface/spaces_slices.h"

// Named, so that its helpers stay apart from the other surface tests'
// built in the same unit.
namespace velna::core::spaces_surface_test {
namespace {

using testing::failureOf;
using testing::runOnLoop;
using testing::until;

// Every test uses the built-in schema, so its argument checks run before the operations
// themselves.
const SurfaceSchema& schema() { return SurfaceSchema::builtIn(); }

// A messenger source with no client; its change subscription never fires and its stopper does
// nothing.
MessengerSource nobody() {
  return MessengerSource{.current = [] { return std::shared_ptr<MessengerClient>(); },
                         .changes = [](std::function<void()>) { return std::function<void()>([] {}); }};
}

// Both sources answer null, so every operation reaches its sign-in check; only the preferences are
// real, and they must outlive the surface.
SpacesSource signedOut(Preferences& preferences) {
  return SpacesSource{.messenger = nobody(), .current = [] { return std::shared_ptr<Spaces>(); }, .preferences = &preferences};
}

// The space name is "Home " plus the home id, which is how the sharing line in SpacesValue reads
// "Shared from Home s9".
Json channelChat(const std::string& id, const std::string& title, const std::string& home) {
  return {{"id", id}, {"kind", "channel"}, {"title", title}, {"space_id", home}, {"space_name", "Home " + home}};
}

Space space(const std::string& id, const std::string& name, SpaceRole role) {
  Space made;
  made.id = id;
  made.name = name;
  made.role = role;
  return made;
}

// Channel titles of one slice row, in the order the slice lists them.
std::vector<std::string> titlesOf(const Json& row) {
  std::vector<std::string> titles;
  for (const Json& channel : row.at("channels")) titles.push_back(channel.at("title").get<std::string>());
  return titles;
}

TEST(SpacesSurface, SignedOutRefusesTheOperationsAndShowsNoSpaces) {
  Preferences preferences = Preferences::inMemory();
  runOnLoop([&]() -> Task<void> {
    Surface surface(schema());
    defineSpacesSurface(surface, signedOut(preferences));
    // Each call's arguments pass the schema's checks, so the failure seen comes from the missing
    // user rather than from validation.
    const std::vector<std::pair<std::string, Json>> calls = {
        {"refreshSpaces", Json::object()},
        {"createSpace", {{"name", "Choir"}}},
        {"joinSpace", {{"invite", "abc"}}},
        {"leaveSpace", {{"spaceId", "s1"}, {"delete", false}}},
        {"createChannel", {{"spaceId", "s1"}, {"name", "n"}, {"private", false}, {"announcement", false}, {"everyone", false}}},
        {"removeFromChannel", {{"spaceId", "s1"}, {"channelId", "c1"}, {"userId", "u1"}}},
        {"spaceMembers", {{"spaceId", "s1"}}},
        {"previewShare", {{"code", "k"}}},
        {"rememberChannel", {{"spaceId", "s1"}, {"chatId", "c1"}}},
        {"channelSpace", {{"chatId", "c1"}}},
    };
    for (const auto& [op, args] : calls) {
      const std::string failure = co_await failureOf(surface.call(op, args));
      EXPECT_EQ(failure, kSignedOutText) << op;
    }
    const Json name = {{"name", "Team Updates"}};
    // channelNamePreview is defined without onSpaces, so it answers while signed out: "Team
    // Updates" becomes "team-updates".
    const Json preview = co_await surface.call("channelNamePreview", name);
    EXPECT_EQ(preview, "team-updates");
    std::vector<Json> shown;
    // The watch delivers its first value at once, so exactly one value is recorded before the
    // returned stopper is called.
    surface.watch("spaces", nullptr, [&](const Json& value) { shown.push_back(value); })();
    EXPECT_EQ(shown, (std::vector<Json>{{{"spaces", Json::array()}, {"folded", Json::array()}}}));
  });
}

// The sources are signed out, yet these calls fail with validation texts rather than
// kSignedOutText, which shows the schema refuses them before the core is reached.
TEST(SpacesSurface, IdsThatCannotStandInAnAddressAreRefusedBeforeTheCore) {
  Preferences preferences = Preferences::inMemory();
  runOnLoop([&]() -> Task<void> {
    Surface surface(schema());
    defineSpacesSurface(surface, signedOut(preferences));
    // Each case breaks one id rule: path parts, a slash, query or fragment marks, percent escapes,
    // or a role outside the allowed values.
    const std::vector<std::tuple<std::string, Json, std::string>> calls = {
        {"leaveSpace", {{"spaceId", "../admin"}, {"delete", true}}, "The argument spaceId of leaveSpace is not a valid id."},
        {"removeFromChannel", {{"spaceId", "s1"}, {"channelId", "c1"}, {"userId", "u1/x"}},
         "The argument userId of removeFromChannel is not a valid id."},
        {"stopSharing", {{"spaceId", "s1"}, {"channelId", "c?1"}, {"otherSpaceId", "s2"}},
         "The argument channelId of stopSharing is not a valid id."},
        {"revokeGuestInvite", {{"spaceId", "s1"}, {"code", ".."}}, "The argument code of revokeGuestInvite is not a valid id."},
        {"acceptShare", {{"code", "k%2F"}, {"spaceId", "s1"}}, "The argument code of acceptShare is not a valid id."},
        {"addGuests", {{"spaceId", "s1"}, {"userIds", {"u1", "u#2"}}, {"channelIds", Json::array()}},
         "The argument userIds of addGuests holds an id that is not valid."},
        {"setSpaceRole", {{"spaceId", "s1"}, {"userId", "u1"}, {"role", "emperor"}},
         "The argument role of setSpaceRole has the wrong type."},
    };
    for (const auto& [op, args, text] : calls) {
      const std::string failure = co_await failureOf(surface.call(op, args));
      EXPECT_EQ(failure, text) << op;
    }
  });
}

// A state with two spaces, where the user is Admin of s1 and Member of s2, four channels and one
// group chat that belongs to no space.
class SpacesValue : public ::testing::Test {
 protected:
  SpacesValue() {
    state.me = {{"id", "me"}};
    state.spaces = {space("s1", "Choir", SpaceRole::Admin), space("s2", "Club", SpaceRole::Member)};
    // c2 is a private channel of s1; c3 lives in s9 but is shared into s1 with two unread and a
    // mention; c4 in s2 has five unread but is muted until far past the fixed time.
    Json privateOne = channelChat("c2", "Alpha", "s1");
    privateOne["private"] = true;
    Json sharedIn = channelChat("c3", "news", "s9");
    sharedIn["shared_with"] = {{{"id", "s1"}, {"name", "Choir"}}};
    sharedIn["unread"] = 2;
    sharedIn["mentioned"] = true;
    Json quiet = channelChat("c4", "talk", "s2");
    quiet["unread"] = 5;
    quiet["muted_until"] = "2099-01-01T00:00:00Z";
    // Chats are stored by their id, so each record can be replaced or erased by id in the tests
    // below.
    for (Json chat : {channelChat("c1", "general", "s1"), privateOne, sharedIn, quiet,
                      Json{{"id", "g1"}, {"kind", "group"}, {"title", "Friends"}}}) {
      state.chats[chat.at("id").get<std::string>()] = ChatRecord(chat);
    }
  }

  Json value(const LayoutValues& layout) const {
    // A fixed time and origin keep the value repeatable, and every value is also checked against
    // the slice's schema.
    const Json shown = spacesValue(state, layout, "2026-12-14T10:00:00Z", "https://velna.example");
    EXPECT_TRUE(schema().sliceValueFits("spaces", shown)) << shown.dump();
    return shown;
  }

  ClientState state;
};

TEST_F(SpacesValue, SpacesInTheDevicesOrderWithTheirChannelsByTitle) {
  // Only s2 is ordered, yet s1 still appears after it, and c3 shows among Choir's channels because
  // it is shared into s1.
  const Json shown = value(LayoutValues{.order = {"s2"}, .folded = {"s1:Channels"}, .lastChannels = {}});
  ASSERT_EQ(shown.at("spaces").size(), 2u);
  const Json& club = shown.at("spaces")[0];
  const Json& choir = shown.at("spaces")[1];
  EXPECT_EQ(club.at("id"), "s2");
  EXPECT_EQ(titlesOf(choir), (std::vector<std::string>{"Alpha", "general", "news"}));
  EXPECT_EQ(titlesOf(club), (std::vector<std::string>{"talk"}));
  EXPECT_EQ(shown.at("folded"), (Json{"s1:Channels"}));
  EXPECT_EQ(choir.at("openChatId"), "c1");  // general, nothing remembered
  EXPECT_EQ(choir.at("announcement"), "Choir, 1 mention");
  EXPECT_EQ(club.at("announcement"), "Club");  // its only unread channel is muted
  EXPECT_EQ(club.at("rights").at("manage"), false);
  EXPECT_EQ(choir.at("rights").at("manage"), true);
  // Alpha is first in Choir's channels by title, so index 0 is the private channel c2.
  const Json& alpha = choir.at("channels")[0];
  EXPECT_EQ(alpha.at("rights").at("everyoneSwitchEnabled"), false);
  EXPECT_EQ(alpha.at("rights").at("privateSwitchEnabled"), true);
  EXPECT_EQ(alpha.at("rights").at("removeEnabled"), true);  // general is the other own channel
  // News is third by title and is the channel received from s9.
  const Json& news = choir.at("channels")[2];
  EXPECT_EQ(news.at("sharingLine"), "Shared from Home s9");
  // The receiving space may stop receiving the shared channel but may not edit it.
  EXPECT_EQ(news.at("rights").at("stopReceiving"), true);
  EXPECT_EQ(news.at("rights").at("edit"), false);
}

TEST_F(SpacesValue, TheRememberedChannelWhileItIsListed) {
  // A remembered channel that is listed in the space is opened as it is.
  EXPECT_EQ(value(LayoutValues{.order = {}, .folded = {}, .lastChannels = {{"s1", "c3"}}}).at("spaces")[0].at("openChatId"),
            "c3");
  // An id not listed in the space falls back to the same channel as with nothing remembered.
  EXPECT_EQ(value(LayoutValues{.order = {}, .folded = {}, .lastChannels = {{"s1", "gone"}}}).at("spaces")[0].at("openChatId"),
            "c1");
  // With general erased, the fallback moves to c2, the only own channel left in s1.
  state.chats.erase("c1");
  EXPECT_EQ(value(LayoutValues{.order = {}, .folded = {}, .lastChannels = {{"s1", "gone"}}}).at("spaces")[0].at("openChatId"),
            "c2");
}

TEST_F(SpacesValue, OnlyChangesToSpacesAndChannelsMatter) {
  ClientState next = state;
  // A renamed group and a presence change touch nothing the slice shows, so the states count as
  // equal.
  next.chats["g1"] = ChatRecord(Json{{"id", "g1"}, {"kind", "group"}, {"title", "Renamed"}});
  next.presence["bob"] = Presence{.online = true, .lastSeen = ""};
  EXPECT_FALSE(spacesDiffer(state, next));
  next.chats["c1"] = ChatRecord(channelChat("c1", "general", "s1"));  // a new record of a channel
  EXPECT_TRUE(spacesDiffer(state, next));
  ClientState gone = state;
  // A removed channel counts as a change, as does the renamed space below.
  gone.chats.erase("c4");
  EXPECT_TRUE(spacesDiffer(state, gone));
  ClientState renamed = state;
  renamed.spaces[0].name = "Choir II";
  EXPECT_TRUE(spacesDiffer(state, renamed));
}

TEST(SpacesAnswers, ServiceAnswersBecomeRowsThePageReads) {
  // Holds an empty display name, a user without a name, a user without an id and a non-object; the
  // last two are dropped, leaving four rows.
  const Json members = Json::parse(R"([
    {"user":{"id":"me","display_name":"Me"},"role":"admin"},
    {"user":{"id":"o","display_name":"Olive"},"role":"owner"},
    {"user":{"id":"a","display_name":""},"role":"admin"},
    {"user":{"id":"m","avatar_url":"https://x/p.png"},"role":"member"},
    {"user":{"display_name":"no id"},"role":"member"},
    "junk"])");
  const Json rows = spaceMembers(members, SpaceRole::Admin, "me");
  ASSERT_EQ(rows.size(), 4u);
  std::vector<bool> manageable;
  for (const Json& row : rows) manageable.push_back(row.at("canManage").get<bool>());
  // As an admin, only the plain member can be managed: not the user's own row, the owner or
  // another admin.
  EXPECT_EQ(manageable, (std::vector<bool>{false, false, false, true}));
  // An empty display name is shown as kSomeone.
  EXPECT_EQ(rows[2].at("name"), kSomeone);
  EXPECT_TRUE(schema().resultFits("spaceMembers", rows)) << rows.dump();
  // As owner, the other admin in row 2 becomes manageable.
  EXPECT_EQ(spaceMembers(members, SpaceRole::Owner, "me")[2].at("canManage"), true);

  // The entry without an id is dropped, and the share code becomes a share link under the origin.
  const Json entries = channelEntries(
      Json::parse(R"([{"id":"c1","name":"general","member_count":3,"joined":true,"share_code":"K1"},{"name":"x"}])"),
      "https://velna.example");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at("shareLink"), "https://velna.example/spaces/share/K1");
  EXPECT_TRUE(schema().resultFits("allChannels", entries)) << entries.dump();

  // Channel names are taken from objects or plain strings, and the empty object is dropped.
  const Json invites = guestInvites(Json::parse(R"([{"code":"G1","channels":[{"name":"general"},"news",{}]}])"),
                                    "https://velna.example");
  EXPECT_EQ(invites, Json::parse(R"([{"code":"G1","link":"https://velna.example/spaces/join/G1","channels":["general","news"]}])"));
  EXPECT_TRUE(schema().resultFits("guestInvites", invites));
  // Null, an array and fields of the wrong types must still produce previews that fit the schema.
  for (const Json& answer : {Json(nullptr), Json::array(), Json::parse(R"({"name":5,"space":"x","spaces":[1]})")}) {
    EXPECT_TRUE(schema().resultFits("previewShare", sharePreview(answer))) << answer.dump();
    EXPECT_TRUE(schema().resultFits("previewSpaceInvite", invitePreview(answer))) << answer.dump();
  }
  EXPECT_EQ(guestsAdded(Json::parse(R"({"added":["a","b"],"skipped":1})")), Json::parse(R"({"added":2,"skipped":1})"));
  // A negative count becomes zero and a missing `skipped` reads as zero.
  EXPECT_EQ(guestsAdded(Json::parse(R"({"added":-3})")), Json::parse(R"({"added":0,"skipped":0})"));
}

// A signed-in user: chats from a scripted chat service, spaces from a
// recording transport.
class SpacesSurfaceSignedIn : public ::testing::Test {
 protected:
  // Chats go to the scripted service and spaces to the recording transport, so each test can tell
  // which side a request reached.
  Task<void> signIn() {
    table = co_await Database::open(folder.path(), "velna-me", worker.executor());
    // A fixed test key, so the store opens without any real secret.
    PickleKeySource pickle = []() -> Task<SecretBytes> { co_return SecretBytes::copyOf(Bytes(kPickleKeySize, 7)); };
    auto chatsApi = std::make_shared<ApiClient>("https://velna.example", [] { return std::optional<std::string>(); }, service);
    client = MessengerClient::create({.api = chatsApi, .crypto = std::make_shared<testing::FakeChatCrypto>(),
                                      .store = SealedStore(*table, pickle), .clock = clock, .connect = {},
                                      .deviceConfirmed = {}});
    const Json me = {{"id", "me"}, {"display_name", "Me"}};
    co_await client->start(me);
    // The start's own outbox pass ends before the test does.
    co_await client->flush();
    auto spacesApi = std::make_shared<ApiClient>("https://velna.example", [] { return std::optional<std::string>(); },
                                                 transport);
    // Spaces is built over the signed-in client, which gives it the chats it reads channels from.
    spaces = std::make_shared<Spaces>(spacesApi, messengerSpacesHost(client), "https://velna.example");
  }

  SpacesSource source() {
    // The lambdas read the fixture's members at call time, so they see the client and spaces that
    // signIn sets; the change subscription never fires.
    return SpacesSource{.messenger = MessengerSource{.current = [this] { return client; },
                                                     .changes = [](std::function<void()>) { return std::function<void()>([] {}); }},
                        .current = [this] { return spaces; },
                        .preferences = &preferences};
  }

  // Declared before the database, so on teardown the table closes before its folder and worker go
  // away.
  testing::TempFolder folder;
  WorkerThread worker;
  std::optional<Database> table;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<testing::FakeService> service = std::make_shared<testing::FakeService>("me");
  std::shared_ptr<testing::RecordingTransport> transport = std::make_shared<testing::RecordingTransport>();
  Preferences preferences = Preferences::inMemory();
  std::shared_ptr<MessengerClient> client;
  std::shared_ptr<Spaces> spaces;
};

TEST_F(SpacesSurfaceSignedIn, OperationsReachTheUsersSpacesAndTheSliceFollows) {
  // Answers the spaces list, channel creation and one join code; every other request gets an empty
  // success.
  transport->respond = [](const TransportRequest& request) {
    if (request.method == "GET" && request.url.ends_with("/api/spaces")) {
      return testing::answer(200, R"([{"id":"s1","name":"Choir","role":"owner","invite_code":"IC"}])");
    }
    if (request.method == "POST" && request.url.ends_with("/api/spaces/s1/channels")) {
      return testing::answer(200, R"({"id":"c7","kind":"channel","title":"news","space_id":"s1"})");
    }
    if (request.url.ends_with("/api/spaces/join/Ab3")) return testing::answer(200, R"({"id":"s1"})");
    return testing::answer(200);
  };
  runOnLoop([&]() -> Task<void> {
    co_await signIn();
    Surface surface(schema());
    defineSpacesSurface(surface, source());
    std::vector<Json> shown;
    const std::function<void()> stop = surface.watch("spaces", nullptr, [&](const Json& v) { shown.push_back(v); });
    const Json none = Json::object();
    co_await surface.call("refreshSpaces", none);
    // Waits until the refresh reaches the slice, since values are delivered as the state changes.
    co_await until([&] { return !shown.back().at("spaces").empty(); });
    // The space's invite_code is shown as a join link under the origin.
    EXPECT_EQ(shown.back().at("spaces")[0].at("inviteLink"), "https://velna.example/spaces/join/IC");

    const Json channel = {{"spaceId", "s1"}, {"name", " news "}, {"private", false}, {"announcement", false}, {"everyone", false}};
    const Json made = co_await surface.call("createChannel", channel);
    EXPECT_EQ(made, "c7");
    // The new channel appears in the slice without another refreshSpaces call.
    EXPECT_EQ(titlesOf(shown.back().at("spaces")[0]), (std::vector<std::string>{"news"}));
    const Json known = {{"chatId", "c7"}};
    const Json unknown = {{"chatId", "unknown"}};
    const Json home = co_await surface.call("channelSpace", known);
    EXPECT_EQ(home, "s1");
    const Json nowhere = co_await surface.call("channelSpace", unknown);
    EXPECT_EQ(nowhere, nullptr);

    const std::size_t before = shown.size();
    const Json remembered = {{"spaceId", "s1"}, {"chatId", "c7"}};
    co_await surface.call("rememberChannel", remembered);
    // The layout's subscription alone produces this one extra value, since the messenger's changes
    // never fire here.
    EXPECT_EQ(shown.size(), before + 1);  // the arrangement changed
    EXPECT_EQ(preferences.get("velna.spaces.last.me"), R"({"s1":"c7"})");

    const Json link = {{"invite", "https://velna.example/spaces/join/Ab3?from=mail"}};
    // The code is taken from the full link despite its query string and reaches the join request.
    const Json joined = co_await surface.call("joinSpace", link);
    EXPECT_EQ(joined, "s1");
    const Json noCode = {{"invite", "?!"}};
    const std::string failure = co_await failureOf(surface.call("joinSpace", noCode));
    // The codeless invite fails with the fixed text before any request.
    EXPECT_EQ(failure, "This invite does not work.");
    stop();
    // The client is stopped and its writes awaited so nothing touches the store after the fixture
    // is torn down.
    client->stop();
    co_await client->writesSettled();
  });
}

// The service's own calls the page makes through the surface, each followed
// by the refresh it needs: the spaces, or the channel from the chats.
TEST_F(SpacesSurfaceSignedIn, PassThroughsAreFollowedByTheirRefresh) {
  transport->respond = [](const TransportRequest& request) {
    // The invite endpoints answer a code so that spaceInvite's link can be built; everything else
    // answers an empty list.
    if (request.url.ends_with("/invite") || request.url.ends_with("/guest-invites")) {
      return testing::answer(200, R"({"code":"C1"})");
    }
    return testing::answer(200, "[]");
  };
  struct Case {
    std::string op;
    Json args;
    std::string request;  // what reaches the spaces' service
    Json body;            // null: none
    std::string refresh;  // "spaces", or the chats' request
  };
  // Spaces-side refreshes expect one extra GET of the list, and channel-side ones one GET of that
  // chat from the chat service.
  const std::vector<Case> cases = {
      {"setSpaceRole", {{"spaceId", "s1"}, {"userId", "u2"}, {"role", "admin"}}, "PATCH /api/spaces/s1/members/u2",
       {{"role", "admin"}}, "spaces"},
      {"removeFromSpace", {{"spaceId", "s1"}, {"userId", "u2"}}, "DELETE /api/spaces/s1/members/u2", nullptr, "spaces"},
      {"revokeSpaceInvite", {{"spaceId", "s1"}}, "DELETE /api/spaces/s1/invite", nullptr, "spaces"},
      {"spaceInvite", {{"spaceId", "s1"}}, "POST /api/spaces/s1/invite", nullptr, "spaces"},
      {"revokeGuestInvite", {{"spaceId", "s1"}, {"code", "G1"}}, "DELETE /api/spaces/s1/guest-invites/G1", nullptr,
       "spaces"},
      {"addGuests", {{"spaceId", "s1"}, {"userIds", {"u3"}}, {"channelIds", {"c1"}}}, "POST /api/spaces/s1/guests",
       {{"user_ids", {"u3"}}, {"channel_ids", {"c1"}}}, "spaces"},
      {"updateSpace", {{"spaceId", "s1"}, {"name", "Choir II"}}, "PATCH /api/spaces/s1", {{"name", "Choir II"}},
       "spaces"},
      {"shareChannel", {{"spaceId", "s1"}, {"channelId", "c1"}}, "POST /api/spaces/s1/channels/c1/share", nullptr,
       "GET /api/chats/c1"},
      {"revokeShare", {{"spaceId", "s1"}, {"channelId", "c1"}}, "DELETE /api/spaces/s1/channels/c1/share", nullptr,
       "GET /api/chats/c1"},
      {"addToChannel", {{"spaceId", "s1"}, {"channelId", "c1"}, {"userIds", {"u3"}}},
       "POST /api/spaces/s1/channels/c1/members", {{"user_ids", {"u3"}}}, "GET /api/chats/c1"},
      {"updateChannel", {{"spaceId", "s1"}, {"channelId", "c1"}, {"changes", {{"autoJoin", true}, {"topic", "t"}}}},
       "PATCH /api/spaces/s1/channels/c1", {{"auto_join", true}, {"topic", "t"}}, "GET /api/chats/c1"},
  };
  runOnLoop([&]() -> Task<void> {
    co_await signIn();
    Surface surface(schema());
    defineSpacesSurface(surface, source());
    for (const Case& c : cases) {
      // Both logs are cleared so each case sees only its own requests.
      transport->requests.clear();
      service->requestLines.clear();
      co_await surface.call(c.op, c.args);
      std::vector<std::string> spacesRequests;
      for (const TransportRequest& request : transport->requests) {
        // The origin is stripped so the expected lines read as method and path.
        spacesRequests.push_back(request.method + " " + request.url.substr(std::string("https://velna.example").size()));
      }
      const bool refreshesSpaces = c.refresh == "spaces";
      std::vector<std::string> expected{c.request};
      if (refreshesSpaces) expected.push_back("GET /api/spaces");
      EXPECT_EQ(spacesRequests, expected) << c.op;
      // Only the first request's body is compared, and a request with none reads as null.
      const Json body = transport->requests.empty() || !transport->requests[0].body
                            ? Json(nullptr)
                            : Json::parse(*transport->requests[0].body);
      EXPECT_EQ(body, c.body) << c.op;
      const std::vector<std::string> chatsRequests =
          refreshesSpaces ? std::vector<std::string>{} : std::vector<std::string>{c.refresh};
      EXPECT_EQ(service->requestLines, chatsRequests) << c.op;
    }
    client->stop();
    co_await client->writesSettled();
  });
}

}  // namespace
}  // namespace velna::core::spaces_surface_test
