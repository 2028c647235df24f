/*
 * Unit tests of ApiClient against a RecordingTransport, which records every TransportRequest it is
 * given and answers through a replaceable respond function. They pin header order and replacement,
 * when the token is read, the credentials mode, how answers and failures are read, socket
 * addresses, and the shaping done by features, transcribe and linkPreview. Each test runs its
 * coroutine to completion with runOnLoop before checking what was sent.
 */
#include "core/api/api_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/api/testing/recording_transport.h"
#include "core/runtime/testing/run_on_loop.h"

namespace velna::core {
namespace {

using testing::answer;
using testing::RecordingTransport;
using testing::runOnLoop;

// The token source reads the token field at each request, so a test can set it after the client is
// built. The base address is non-empty, so requests omit credentials.
struct Fixture {
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  std::optional<std::string> token;
  ApiClient api{"https://service.test", [this] { return token; }, transport};

  // This is the last recorded request, so it needs at least one call to have been made.
  const TransportRequest& sent() const { return transport->requests.back(); }
};

// With raw, the caller's "accept" replaces the Accept value in first place, X-Trace is appended,
// and the token comes last. With request, the caller's Basic Authorization is overwritten by the
// bearer token.
TEST(ApiClient, HeadersGoAcceptThenTheCallersThenTheToken) {
  Fixture f;
  f.token = "t0k3n";
  const RawOptions raw{.headers = {{"X-Trace", "7"}, {"accept", "text/plain"}}};
  const RequestOptions options{.headers = {{"Authorization", "Basic x"}}};
  runOnLoop([&]() -> Task<void> {
    co_await f.api.raw("GET", "/api/me", raw);
    co_await f.api.request("GET", "/api/me", std::nullopt, {}, options);
  });
  EXPECT_EQ(f.transport->requests[0].headers,
            (Headers{{"Accept", "text/plain"}, {"X-Trace", "7"}, {"Authorization", "Bearer t0k3n"}}));
  EXPECT_EQ(f.transport->requests[1].headers, (Headers{{"Accept", "application/json"}, {"Authorization", "Bearer t0k3n"}}));
}

// An empty token and a missing one both leave only Accept, while bearerToken still returns the
// source's value unchanged, empty string included.
TEST(ApiClient, AnEmptyOrMissingTokenSendsNoAuthorization) {
  for (const std::optional<std::string>& token : {std::optional<std::string>(""), std::optional<std::string>()}) {
    Fixture f;
    f.token = token;
    runOnLoop([&]() -> Task<void> { co_await f.api.me(); });
    EXPECT_EQ(f.sent().headers, (Headers{{"Accept", "application/json"}}));
    EXPECT_EQ(f.api.bearerToken(), token);
  }
}

// The source records how many requests were already sent each time it is read. The values 0 and
// then 1 show that it is read once per request, before sending, and never cached.
TEST(ApiClient, ReadsTheTokenAtTheStartOfEveryRequest) {
  Fixture f;
  std::vector<std::size_t> sentBeforeRead;
  ApiClient api("https://service.test", [&]() -> std::optional<std::string> {
    sentBeforeRead.push_back(f.transport->requests.size());
    return "token-" + std::to_string(sentBeforeRead.size());
  }, f.transport);
  runOnLoop([&]() -> Task<void> {
    co_await api.me();
    co_await api.chats();
  });
  EXPECT_EQ(sentBeforeRead, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(f.transport->requests[0].headers.back().second, "Bearer token-1");
  EXPECT_EQ(f.transport->requests[1].headers.back().second, "Bearer token-2");
}

// The JSON content type replaces X-Trace, not just adds to it, and the body is serialized compact.
TEST(ApiClient, AJsonBodyReplacesTheCallersHeaders) {
  Fixture f;
  const Json report{{"reason", "spam"}};
  const RequestOptions options{.headers = {{"X-Trace", "7"}}};
  runOnLoop([&]() -> Task<void> { co_await f.api.request("POST", "/api/reports", report, {}, options); });
  EXPECT_EQ(f.sent().method, "POST");
  EXPECT_EQ(f.sent().headers, (Headers{{"Accept", "application/json"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(f.sent().body, R"({"reason":"spam"})");
}

// A base address gives omitted credentials, and an empty base gives same-origin credentials with
// the path resolved against the local origin.
TEST(ApiClient, CookiesOnlyWithoutABaseAddress) {
  Fixture withBase;
  auto transport = std::make_shared<RecordingTransport>();
  ApiClient sameOrigin("", {}, transport);
  runOnLoop([&]() -> Task<void> {
    co_await withBase.api.me();
    co_await sameOrigin.me();
  });
  EXPECT_EQ(withBase.sent().url, "https://service.test/api/me");
  EXPECT_EQ(withBase.sent().credentials, Credentials::Omit);
  EXPECT_EQ(transport->requests[0].url, "http://localhost/api/me");
  EXPECT_EQ(transport->requests[0].credentials, Credentials::SameOrigin);
}

// Covers, in turn: a JSON 200, a 204 read as nothing, a malformed 200 raising UnreadableResponse,
// a 409 raising ApiError with detail and code, and a transport failure.
TEST(ApiClient, AnswersAreReadAsJsonOrNothing) {
  Fixture f;
  const Json user{{"id", "u1"}};
  runOnLoop([&]() -> Task<void> {
    f.transport->respond = [](const TransportRequest&) { return answer(200, R"({"id":"u1"})"); };
    EXPECT_EQ(co_await f.api.me(), user);
    f.transport->respond = [](const TransportRequest&) { return answer(204, ""); };
    EXPECT_EQ(co_await f.api.me(), std::nullopt);
    f.transport->respond = [](const TransportRequest&) { return answer(200, R"({"id":)"); };
    EXPECT_THROW(co_await f.api.me(), UnreadableResponse);
    f.transport->respond = [](const TransportRequest&) { return answer(409, R"({"detail":"Taken.","error":"taken"})"); };
    try {
      co_await f.api.me();
      ADD_FAILURE();
    } catch (const ApiError& error) {
      EXPECT_EQ(error.status, 409);
      EXPECT_EQ(error.detail, "Taken.");
      EXPECT_EQ(error.code, "taken");
    }
    // A transport exception must come through unchanged as TransportError, not wrapped as an
    // unreadable answer.
    f.transport->respond = [](const TransportRequest&) -> TransportResponse {
      throw TransportError(std::string(kNoAnswerText));
    };
    try {
      co_await f.api.me();
      ADD_FAILURE();
    } catch (const UnreadableResponse&) {
      ADD_FAILURE();
    } catch (const TransportError& error) {
      EXPECT_EQ(error.what(), kNoAnswerText);
    }
  });
}

// The socket scheme follows the base address: https maps to wss and http maps to ws, and host and
// port are kept.
TEST(ApiClient, SocketUrlFollowsTheBaseAddress) {
  Fixture f;
  EXPECT_EQ(f.api.socketUrl("/api/dictation"), "wss://service.test/api/dictation");
  ApiClient plain("http://127.0.0.1:8470", {}, f.transport);
  EXPECT_EQ(plain.socketUrl("/api/dictation"), "ws://127.0.0.1:8470/api/dictation");
}

// A string "true" or the number 1 leave a flag false. An array, a 204, malformed JSON, a 500 and a
// transport failure all give every flag false without raising, and each case still sends one GET
// for features.
TEST(ApiClient, FeaturesAreTrueOnlyWhenExactlyTrueAndNeverRaise) {
  const std::vector<std::pair<std::function<TransportResponse()>, Features>> cases = {
      {[] { return answer(200, R"({"phone":true,"sms_invites":"true","dictation":1,"native_call_media":true})"); },
       Features{true, false, false, true}},
      {[] { return answer(200, R"({"phone":true,"sms_invites":true,"dictation":true,"native_call_media":true})"); },
       Features{true, true, true, true}},
      {[] { return answer(200, "[true]"); }, Features{}},
      {[] { return answer(204, ""); }, Features{}},
      {[] { return answer(200, "{\"phone\":tr"); }, Features{}},
      {[] { return answer(500, "<html>"); }, Features{}},
      {[]() -> TransportResponse { throw TransportError(std::string(kNoAnswerText)); }, Features{}},
  };
  for (const auto& [respond, expected] : cases) {
    Fixture f;
    f.transport->respond = [&](const TransportRequest&) { return respond(); };
    runOnLoop([&]() -> Task<void> { EXPECT_EQ(co_await f.api.features(), expected); });
    EXPECT_EQ(f.sent().method, "GET");
    EXPECT_EQ(f.sent().url, "https://service.test/api/features");
  }
}

TEST(ApiClient, TranscribeSendsTheAudioWithAnAudioType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Durations 2.1 and 4.0 give seconds 3 and 4, while 0, −1, NaN, infinity and none omit the
  // parameter. Types lose their parameters and blanks, fold case, turn video into audio, and fall
  // back to audio/ogg.
  const std::vector<std::tuple<std::string, std::optional<double>, std::string, std::string>> cases = {
      {"video/webm;codecs=vp8,opus", 2.1, "audio/webm", "https://service.test/api/transcribe?seconds=3"},
      {"audio/OGG; codecs=opus", 4.0, "audio/ogg", "https://service.test/api/transcribe?seconds=4"},
      {" Audio/Mp4 ", 0.0, "audio/mp4", "https://service.test/api/transcribe"},
      {"application/octet-stream", -1.0, "audio/ogg", "https://service.test/api/transcribe"},
      {"", nan, "audio/ogg", "https://service.test/api/transcribe"},
      {"audio/wav", infinity, "audio/wav", "https://service.test/api/transcribe"},
      {"audio/wav", std::nullopt, "audio/wav", "https://service.test/api/transcribe"},
  };
  for (const auto& [type, seconds, sentType, url] : cases) {
    Fixture f;
    f.transport->respond = [](const TransportRequest&) { return answer(200, R"({"text":"hello"})"); };
    runOnLoop([&]() -> Task<void> {
      EXPECT_EQ(co_await f.api.transcribe("\x01\x02", type, TranscribeOptions{.seconds = seconds}), "hello");
    });
    EXPECT_EQ(f.sent().method, "POST");
    EXPECT_EQ(f.sent().url, url);
    // The audio bytes go out exactly as given.
    EXPECT_EQ(f.sent().body, "\x01\x02");
    EXPECT_EQ(f.sent().headers, (Headers{{"Accept", "application/json"}, {"Content-Type", sentType}})) << type;
  }
}

// A 413 with no body gets too_large and a 503 with HTML gets unavailable, both with the default
// detail. A service-given code such as quota wins over the 413 fallback.
TEST(ApiClient, TranscribeFailuresCarryACode) {
  const std::vector<std::tuple<TransportResponse, std::string, std::string>> cases = {
      {answer(413, ""), "too_large", std::string(kDefaultDetail)},
      {answer(503, "<html>"), "unavailable", std::string(kDefaultDetail)},
      {answer(413, R"({"detail":"Too long.","error":"quota"})"), "quota", "Too long."},
  };
  for (const auto& [response, code, detail] : cases) {
    Fixture f;
    f.transport->respond = [&](const TransportRequest&) { return response; };
    runOnLoop([&]() -> Task<void> {
      try {
        co_await f.api.transcribe("audio", "audio/ogg");
        ADD_FAILURE();
      } catch (const ApiError& error) {
        EXPECT_EQ(error.status, response.status);
        EXPECT_EQ(error.code, code);
        EXPECT_EQ(error.detail, detail);
      }
    });
  }
  // A success without a text field reads as an empty transcript.
  Fixture f;
  f.transport->respond = [](const TransportRequest&) { return answer(200, R"({"words":1})"); };
  runOnLoop([&]() -> Task<void> { EXPECT_EQ(co_await f.api.transcribe("audio", "audio/ogg"), ""); });
}

// A 200 gives the preview, and a 404 or 422 gives nothing. The url always travels in the JSON
// body, and a 500 still raises.
TEST(ApiClient, LinkPreviewTurnsNotFoundAndUnprocessableIntoNothing) {
  const std::vector<std::pair<TransportResponse, std::optional<Json>>> answers = {
      {answer(200, R"({"title":"T"})"), Json{{"title", "T"}}},
      {answer(404, R"({"detail":"No preview."})"), std::nullopt},
      {answer(422, ""), std::nullopt},
  };
  for (const auto& [response, preview] : answers) {
    Fixture f;
    f.transport->respond = [&](const TransportRequest&) { return response; };
    runOnLoop([&]() -> Task<void> { EXPECT_EQ(co_await f.api.linkPreview("https://example.test/a"), preview); });
    EXPECT_EQ(f.sent().url, "https://service.test/api/link-preview");
    EXPECT_EQ(f.sent().body, R"({"url":"https://example.test/a"})");
  }
  Fixture f;
  f.transport->respond = [](const TransportRequest&) { return answer(500, ""); };
  runOnLoop([&]() -> Task<void> { EXPECT_THROW(co_await f.api.linkPreview("https://example.test/a"), ApiError); });
}

}  // namespace
}  // namespace velna::core
