/*
 * Checks the endpoint catalogue against ApiClient by recording what operations hand to a
 * RecordingTransport instead of sending them. Compile-time assertions pin the shapes of a few
 * rows. One test calls every generated operation with sample arguments sized by shapeOf and
 * compares the recorded target and body with the row's own text. Another lists exact targets and
 * bodies for rows that use defaults, flags, constants, conditions, rewrites or optional entries.
 * The rest check that arguments which would leave their path segment raise PathSegmentError with
 * nothing sent, that request options reach the transport, and that malformed rows throw
 * BadEndpointRow.
 */
#include "core/api/endpoint_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <set>

#include "core/api/api_client.h"
#include "core/api/testing/recording_transport.h"
#include "core/runtime/testing/run_on_loop.h"

namespace velna::core {
namespace {

using testing::RecordingTransport;
using testing::runOnLoop;

// callAndRecord removes this many characters from each recorded address, so targets read as the
// path and query alone.
constexpr std::string_view kBase = "https://service.test";

// The arguments of the rows are counted while compiling.
static_assert(shapeOf(endpointRow(EndpointId::me)).arguments == 0);
// messages has one path argument, which is required, and five optional ones after it. That is why
// messages("c1", 50, std::nullopt, 10) is a valid call.
static_assert(shapeOf(endpointRow(EndpointId::messages)).pathArguments == 1);
static_assert(shapeOf(endpointRow(EndpointId::messages)).required == 1);
static_assert(shapeOf(endpointRow(EndpointId::messages)).arguments == 6);
static_assert(shapeOf(endpointRow(EndpointId::startNative)).required == 1);
static_assert(shapeOf(endpointRow(EndpointId::startNative)).arguments == 2);
// stopSharing takes three path arguments, all of them required.
static_assert(shapeOf(endpointRow(EndpointId::stopSharing)).required == 3);
static_assert(shapeOf(endpointRow(EndpointId::clearChat)).required == 1);

using Call = std::function<Task<Answer>(ApiClient&)>;

// What an operation sent: the method and the address without the base.
struct Sent {
  // The method, a space, then the path with any query, for example "GET /api/reminders?done=true".
  std::string target;
  std::optional<Json> body;
};

// Each call gets a fresh transport, so exactly one recorded request is expected. The token
// provider always returns "token".
Sent callAndRecord(const Call& call) {
  auto transport = std::make_shared<RecordingTransport>();
  ApiClient api(std::string(kBase), [] { return std::string("token"); }, transport);
  runOnLoop([&]() -> Task<void> { co_await call(api); });
  EXPECT_EQ(transport->requests.size(), 1u);
  const TransportRequest& request = transport->requests.back();
  // The prefix is cut by length alone, so the recorded address must start with kBase.
  Sent sent{request.method + " " + request.url.substr(kBase.size()), std::nullopt};
  if (request.body) sent.body = Json::parse(*request.body);
  return sent;
}

// Every argument of a row given: path identifiers "101", "102", ... (which
// no rewrite changes), then the values "v<position>".
template <std::size_t position, std::size_t pathArguments>
auto sampleArgument() {
  // Positions count across all of a row's arguments. For a row with one path argument, the first
  // body value is "v1", not "v0".
  if constexpr (position < pathArguments) {
    return std::to_string(101 + position);
  } else {
    return Arg(Json("v" + std::to_string(position)));
  }
}

template <EndpointId id, class Operation>
Task<Answer> callWithEveryArgument(Operation operation) {
  constexpr EndpointShape shape = shapeOf(endpointRow(id));
  // An index sequence of length shape.arguments expands to one sampleArgument per position. The
  // lambda runs immediately, within this call.
  return [&]<std::size_t... position>(std::index_sequence<position...>) {
    return operation(sampleArgument<position, shape.pathArguments>()...);
  }(std::make_index_sequence<shape.arguments>{});
}

struct Walk {
  EndpointId id;
  Call call;
};

// One Walk per generated row, built from the catalogue. Rows marked by hand expand to nothing
// here.
const std::vector<Walk> kOperations = {
#define VELNA_ENDPOINT(name, ...)                                                                       \
  {EndpointId::name, [](ApiClient& api) {                                                               \
     return callWithEveryArgument<EndpointId::name>(                                                    \
         [&api](auto&&... arguments) { return api.name(std::forward<decltype(arguments)>(arguments)...); }); \
   }},
#define VELNA_ENDPOINT_BY_HAND(...)
#include "core/api/endpoints.def"
#undef VELNA_ENDPOINT
#undef VELNA_ENDPOINT_BY_HAND
};

TEST(EndpointTable, HoldsTheWholeCatalogue) {
  // Checks 193 rows with distinct names, of which exactly three are written by hand. The generated
  // walks plus those three must cover every row.
  EXPECT_EQ(std::size(kEndpoints), 193u);
  std::set<std::string_view> names;
  std::vector<std::string_view> byHand;
  for (const auto& row : kEndpoints) {
    names.insert(row.name);
    if (row.byHand) byHand.push_back(row.name);
  }
  EXPECT_EQ(names.size(), std::size(kEndpoints));
  EXPECT_EQ(byHand, (std::vector<std::string_view>{"linkPreview", "features", "transcribe"}));
  EXPECT_EQ(kOperations.size() + byHand.size(), std::size(kEndpoints));
}

// Each operation, called with all its arguments, sends its row: the verb,
// the path with the identifiers in place, every value under its name.
TEST(EndpointTable, EveryOperationSendsItsRow) {
  for (const auto& operation : kOperations) {
    const EndpointRow& row = endpointRow(operation.id);
    SCOPED_TRACE(std::string(row.name));
    const Sent sent = callAndRecord(operation.call);

    std::string target = std::string(verbName(row.verb)) + " ";
    std::size_t position = 0;
    // The expected path prefix numbers path arguments 101, 102 and so on. Afterwards position
    // equals the number of path arguments, so numbering carries on into the body.
    forEachPathPiece(row.path, [&](const PathPiece& piece) {
      target += piece.argument ? std::to_string(101 + position++) : std::string(piece.text);
    });
    EXPECT_TRUE(sent.target.starts_with(target)) << sent.target << " is not " << target;
    const std::string query = sent.target.substr(std::min(sent.target.find('?') + 1, sent.target.size()));
    // The value sent for `name` in the query, if any.
    auto queryValue = [&](const std::string& name) -> std::optional<std::string> {
      // Splits the query on '&' and returns the text after "name=" for the first matching entry.
      for (std::size_t start = 0; start < query.size();) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string entry = query.substr(start, end - start);
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
        start = end + 1;
      }
      return std::nullopt;
    };

    auto expectSent = [&](const Entry& entry, bool inBody) {
      // The sample is taken before position advances. A Constant takes no argument and never
      // compares its value, so it reuses the current number harmlessly.
      const std::string sample = "v" + std::to_string(position);
      if (entry.takesArgument()) ++position;
      const std::string name(entry.name);
      if (entry.kind == EntryKind::Whole) {
        EXPECT_EQ(sent.body, Json(sample));
      } else if (entry.kind == EntryKind::Flag) {  // given a value that is not true
        EXPECT_FALSE(inBody ? sent.body->contains(name) : queryValue(name).has_value()) << name;
      } else if (inBody) {
        // An ASSERT failing here returns from the lambda only, and the loop moves on to the next
        // entry.
        ASSERT_TRUE(sent.body && sent.body->contains(name)) << name;
        if (entry.takesArgument()) {
          EXPECT_EQ(sent.body->at(name), Json(sample)) << name;
        }
      } else {
        ASSERT_TRUE(queryValue(name).has_value()) << name;
        if (entry.takesArgument()) {
          EXPECT_EQ(queryValue(name), sample) << name;
        }
      }
    };
    forEachEntry(row.body, [&](const Entry& entry) { expectSent(entry, true); });
    forEachEntry(row.query, [&](const Entry& entry) { expectSent(entry, false); });
    // With every argument given, a row that has body text must send a body, and a row without body
    // text must not.
    EXPECT_EQ(sent.body.has_value(), !row.body.empty());
    // Every argument passed in must have been consumed by exactly one entry.
    EXPECT_EQ(position, shapeOf(row).arguments);
  }
}

struct Exact {
  Call call;
  std::string target;
  std::optional<Json> body;
};

// Rows with more than a plain mapping, written out from the catalogue.
TEST(EndpointTable, OperationsSendExactlyWhatTheCatalogueSays) {
  // Each case pins one rule. Path arguments go in unchanged or percent-encoded ("k/1" gives
  // "k%2F1"). findByEmail trims the surrounding blanks before encoding. userByPhone keeps only
  // digits. An empty recovery email becomes null. A false flag sends nothing, and trailing
  // optional arguments may be left off.
  const std::vector<Exact> cases = {
      {[](ApiClient& api) { return api.phoneStart("+44 7700 900123", "native"); }, "POST /auth/phone/start",
       Json{{"phone", "+44 7700 900123"}, {"client", "native"}}},
      {[](ApiClient& api) { return api.me(); }, "GET /api/me", std::nullopt},
      {[](ApiClient& api) { return api.logout(); }, "POST /auth/logout", std::nullopt},
      {[](ApiClient& api) { return api.registerAccount("a@b.test", "pw", "Ann", "Lee"); }, "POST /auth/password/register",
       Json{{"email", "a@b.test"}, {"password", "pw"}, {"first_name", "Ann"}, {"last_name", "Lee"}}},
      {[](ApiClient& api) { return api.createDirect("u1"); }, "POST /api/chats",
       Json{{"kind", "direct"}, {"user_id", "u1"}}},
      {[](ApiClient& api) { return api.createGroup("Team", Json::array({"u1", "u2"})); }, "POST /api/chats",
       Json{{"kind", "group"}, {"title", "Team"}, {"member_ids", {"u1", "u2"}}}},
      {[](ApiClient& api) { return api.deleteAccount(); }, "DELETE /api/me", Json{{"confirm", "DELETE"}}},
      {[](ApiClient& api) { return api.updateMe(Json{{"about", "Hi"}}); }, "PATCH /api/me", Json{{"about", "Hi"}}},
      {[](ApiClient& api) { return api.clearChat("c1"); }, "POST /api/chats/c1/clear", Json{{"delete", false}}},
      {[](ApiClient& api) { return api.clearChat("c1", true); }, "POST /api/chats/c1/clear", Json{{"delete", true}}},
      {[](ApiClient& api) { return api.createSpace("Club"); }, "POST /api/spaces", Json{{"name", "Club"}, {"about", ""}}},
      {[](ApiClient& api) { return api.escrowEvaluate("b64"); }, "POST /api/keys/backup/escrow/evaluate",
       Json{{"blinded", "b64"}, {"new", false}}},
      {[](ApiClient& api) { return api.nativeExchange("c", "s"); }, "POST /auth/native/exchange",
       Json{{"code", "c"}, {"state", "s"}}},
      {[](ApiClient& api) { return api.nativeExchange("c", "s", "v"); }, "POST /auth/native/exchange",
       Json{{"code", "c"}, {"state", "s"}, {"code_verifier", "v"}}},
      {[](ApiClient& api) { return api.startNative("google"); }, "GET /auth/start?client=native&format=json&idp=google",
       std::nullopt},
      {[](ApiClient& api) { return api.startNative("google", "ch4l"); },
       "GET /auth/start?client=native&format=json&idp=google&code_challenge=ch4l&code_challenge_method=S256",
       std::nullopt},
      {[](ApiClient& api) { return api.pin("c1", "m1"); }, "PUT /api/chats/c1/pins/m1", std::nullopt},
      {[](ApiClient& api) { return api.pin("c1", "m1", 3600); }, "PUT /api/chats/c1/pins/m1", Json{{"duration", 3600}}},
      {[](ApiClient& api) { return api.reminders(); }, "GET /api/reminders", std::nullopt},
      {[](ApiClient& api) { return api.reminders(true); }, "GET /api/reminders?done=true", std::nullopt},
      {[](ApiClient& api) { return api.reminders(false); }, "GET /api/reminders", std::nullopt},
      {[](ApiClient& api) { return api.mediaUrl("k/1"); }, "GET /api/media/url?key=k%2F1", std::nullopt},
      {[](ApiClient& api) { return api.mediaUrl("k", true); }, "GET /api/media/url?key=k&v=2", std::nullopt},
      {[](ApiClient& api) { return api.completeMultipart("k"); }, "POST /api/media/multipart/complete",
       Json{{"key", "k"}}},
      {[](ApiClient& api) { return api.completeMultipart("k", true); }, "POST /api/media/multipart/complete",
       Json{{"key", "k"}, {"whole", true}}},
      {[](ApiClient& api) { return api.abortMultipart("k"); }, "DELETE /api/media/multipart?key=k", std::nullopt},
      {[](ApiClient& api) { return api.findByEmail(" \t a@b.test \xC2\xA0"); }, "GET /api/users/search?q=a%40b.test",
       std::nullopt},
      {[](ApiClient& api) { return api.userByPhone("+44 (0) 7700-900 123"); }, "GET /api/users/by-phone/4407700900123",
       std::nullopt},
      {[](ApiClient& api) { return api.presence(Json::array({"u1", "u2"})); }, "GET /api/presence?ids=u1%2Cu2",
       std::nullopt},
      {[](ApiClient& api) { return api.setPhonePin("1234", ""); }, "PUT /api/account/phone/pin",
       Json{{"pin", "1234"}, {"recovery_email", nullptr}}},
      {[](ApiClient& api) { return api.setPhonePin("1234", "r@b.test"); }, "PUT /api/account/phone/pin",
       Json{{"pin", "1234"}, {"recovery_email", "r@b.test"}}},
      {[](ApiClient& api) { return api.previewSpaceInvite("a/b c?"); }, "GET /api/spaces/join/a%2Fb%20c%3F",
       std::nullopt},
      {[](ApiClient& api) { return api.revokeGuestInvite("s1", "x/y"); }, "DELETE /api/spaces/s1/guest-invites/x%2Fy",
       std::nullopt},
      {[](ApiClient& api) { return api.callDetails("c#1"); }, "GET /api/calls/c%231", std::nullopt},
      {[](ApiClient& api) { return api.deleteKeyBackup("1/2"); }, "DELETE /api/keys/backup/version/1%2F2",
       std::nullopt},
      {[](ApiClient& api) { return api.acceptShare("a b", "s2"); }, "POST /api/spaces/shares/a%20b",
       Json{{"space_id", "s2"}}},
      {[](ApiClient& api) { return api.messages("c1", 50, std::nullopt, 10); }, "GET /api/chats/c1/messages?limit=50&after=10",
       std::nullopt},
      {[](ApiClient& api) { return api.allChannels("s1"); }, "GET /api/spaces/s1/channels?all=true", std::nullopt},
      {[](ApiClient& api) { return api.stopSharing("s1", "ch1", "s2"); },
       "DELETE /api/spaces/s1/channels/ch1/shares/s2", std::nullopt},
      {[](ApiClient& api) { return api.ackDelivered(Json::array({Json{{"chat_id", "c1"}, {"seq", 4}}})); },
       "POST /api/delivered", Json{{"acks", {Json{{"chat_id", "c1"}, {"seq", 4}}}}}},
      {[](ApiClient& api) {
         // A nullopt in the middle leaves that entry out of the body, while thread_root after it
         // is still sent.
         return api.sendMessage("c1", "id-1", "message", Json{{"alg", "m.megolm.v1.aes-sha2"}}, std::nullopt, "r1");
       },
       "POST /api/chats/c1/messages",
       Json{{"client_id", "id-1"}, {"kind", "message"}, {"envelope", {{"alg", "m.megolm.v1.aes-sha2"}}},
            {"thread_root", "r1"}}},
  };
  // The target comparison includes the query and its order, so query entries must come out in row
  // order.
  for (const auto& c : cases) {
    const Sent sent = callAndRecord(c.call);
    EXPECT_EQ(sent.target, c.target);
    EXPECT_EQ(sent.body, c.body) << c.target;
  }
}

// Covers dot segments, a slash, a question mark, percent-encoded dots, an empty id, an over-long
// id, "." and ".." after encoding, and text with no digits.
TEST(EndpointTable, PathArgumentsThatWouldLeaveTheirSegmentSendNothing) {
  const std::vector<std::pair<std::string, Call>> cases = {
      {"message ../../../devices/X", [](ApiClient& api) { return api.deleteMessage("c1", "../../../devices/X"); }},
      {"chat ..", [](ApiClient& api) { return api.deleteMessage("..", "m1"); }},
      {"user a/b", [](ApiClient& api) { return api.user("a/b"); }},
      {"user a?b", [](ApiClient& api) { return api.user("a?b"); }},
      {"user %2e%2e", [](ApiClient& api) { return api.user("%2e%2e"); }},
      {"device empty", [](ApiClient& api) { return api.removeDevice(""); }},
      {"member too long", [](ApiClient& api) { return api.removeMember("c1", std::string(257, 'u')); }},
      {"encoded ..", [](ApiClient& api) { return api.previewSpaceInvite(".."); }},
      {"encoded .", [](ApiClient& api) { return api.callDetails("."); }},
      {"no digits", [](ApiClient& api) { return api.userByPhone("none"); }},
  };
  for (const auto& [name, call] : cases) {
    auto transport = std::make_shared<RecordingTransport>();
    ApiClient api(std::string(kBase), {}, transport);
    std::string failure;
    runOnLoop([&]() -> Task<void> {
      try {
        // The error is caught whether it is raised when the operation is called or when it is
        // awaited.
        Task<Answer> calling = call(api);
        co_await calling;
      } catch (const PathSegmentError& error) {
        failure = error.what();
      }
    });
    EXPECT_EQ(failure, "That id cannot be part of a service address.") << name;
    // Nothing may reach the transport once the path is refused.
    EXPECT_TRUE(transport->requests.empty()) << name;
  }
}

TEST(EndpointTable, OptionsGoThroughToTheTransport) {
  auto transport = std::make_shared<RecordingTransport>();
  ApiClient api(std::string(kBase), {}, transport);
  CancellationSource source;
  // Caller headers, a cancellation token and keepalive must all reach the recorded transport
  // request.
  const RequestOptions options{.headers = {{"X-Trace", "1"}}, .signal = source.token(), .keepalive = true};
  runOnLoop([&]() -> Task<void> { co_await api.leaveCall("call-1", options); });
  ASSERT_EQ(transport->requests.size(), 1u);
  const TransportRequest& sent = transport->requests[0];
  EXPECT_TRUE(sent.keepalive);
  // The client's Accept header comes first, then the caller's headers in their given order.
  EXPECT_EQ(sent.headers, (Headers{{"Accept", "application/json"}, {"X-Trace", "1"}}));
  // Cancelling after the request was recorded shows through the recorded request's signal, so the
  // transport sees the caller's token, not a snapshot.
  source.cancel();
  EXPECT_TRUE(sent.signal.cancelled());
}

TEST(EndpointTable, MalformedRowsAreRefused) {
  // Each row breaks one rule: a path not starting with /, an unclosed {, an unknown path rewrite,
  // an empty name, a required entry after an optional one, a required query entry after a body
  // default, * beside another entry, * in a query, a condition naming no earlier argument, a
  // constant that is not JSON, an escaped string, an unknown body rewrite, text after ?, an entry
  // without a name, and a flag with an empty value.
  const EndpointRow rows[] = {
      {"a", Verb::Get, "x", "", "", false},
      {"a", Verb::Get, "/x/{id", "", "", false},
      {"a", Verb::Get, "/x/{id:upper}", "", "", false},
      {"a", Verb::Get, "/x/{}", "", "", false},
      {"a", Verb::Post, "/x", "b? c", "", false},
      {"a", Verb::Post, "/x", "b|1", "c", false},
      {"a", Verb::Post, "/x", "* c", "", false},
      {"a", Verb::Get, "/x", "", "*", false},
      {"a", Verb::Post, "/x", "c=\"v\"?d", "", false},
      {"a", Verb::Post, "/x", "c=nope", "", false},
      {"a", Verb::Post, "/x", "c=\"a\\\"b\"", "", false},
      {"a", Verb::Post, "/x", "c:upper", "", false},
      {"a", Verb::Post, "/x", "c?x", "", false},
      {"a", Verb::Post, "/x", "=1", "", false},
      {"a", Verb::Post, "/x", "c!", "", false},
  };
  for (const auto& row : rows) {
    EXPECT_THROW(shapeOf(row), BadEndpointRow) << row.path << " | " << row.body << " | " << row.query;
  }
}

}  // namespace
}  // namespace velna::core
