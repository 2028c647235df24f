/*
 * Tests of Dispatcher through a harness whose I/O runtime is a queue that only drainIo runs. This
 * lets a test see whether a command answered at once or is still waiting on the runtime. Answers
 * are collected in the order they are delivered.
 */
#include "host/bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <deque>

namespace velna::host {
namespace {

struct Harness {
  std::deque<std::function<void()>> ioQueue;
  Dispatcher dispatcher{[this](std::function<void()> task) { ioQueue.push_back(std::move(task)); }};
  std::vector<Answer> answers;

  void call(std::string_view name, std::string payload, bool isRaw = false,
            std::map<std::string, std::string> headers = {}) {
    dispatcher.dispatch(name, std::move(payload), isRaw, std::move(headers),
                        Reply(std::string(name), [this](Answer a) { answers.push_back(std::move(a)); }));
  }
  void drainIo() {
    while (!ioQueue.empty()) {
      auto task = std::move(ioQueue.front());
      ioQueue.pop_front();
      task();
    }
  }
  // std::get throws if answer i is not a Failure, which fails the test.
  std::string failure(std::size_t i) const { return std::get<Failure>(answers.at(i)).text; }
};

TEST(Dispatcher, UnknownCommandsAndUnfilledBodiesAnswerWithTheirTexts) {
  Harness h;
  h.call("no_such_command", "{}");
  // Names match exactly, so a name in a different case is unknown.
  h.call("SECRET_GET", "{}");
  h.call("secret_get", R"({"key":"k"})");
  ASSERT_EQ(h.answers.size(), 3u);
  EXPECT_EQ(h.failure(0), "There is no host command named \"no_such_command\".");
  EXPECT_EQ(h.failure(1), "There is no host command named \"SECRET_GET\".");
  // secret_get is in the table but has no body installed yet.
  EXPECT_EQ(h.failure(2), "not available yet");
}

TEST(Dispatcher, ArgumentErrorsNeverReachTheBody) {
  Harness h;
  int bodies = 0;
  h.dispatcher.handleNow("set_unread", [&](const Call&) -> Answer {
    ++bodies;
    return nullptr;
  });
  // -1 breaks the U32 contract, and the next call's raw body breaks the JSON payload; neither call
  // reaches the body.
  h.call("set_unread", R"({"count":-1})");
  h.call("set_unread", "raw", true);
  h.call("set_unread", R"({"count":3})");
  EXPECT_EQ(bodies, 1);
  ASSERT_EQ(h.answers.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<Failure>(h.answers[0]));
  EXPECT_TRUE(std::holds_alternative<Failure>(h.answers[1]));
  // handleNow's nullptr answer arrives as a JSON null.
  EXPECT_EQ(std::get<nlohmann::json>(h.answers[2]), nullptr);
}

TEST(Dispatcher, IoCommandsRunOnTheRuntimeAndRawOnesNeedTheirHeaders) {
  Harness h;
  std::string seen;
  h.dispatcher.handle("api_fetch", [&](Call call, Reply reply) {
    seen = call.raw + "@" + call.headers.at("x-velna-fetch") + (call.isRaw ? " raw" : " json");
    reply(nullptr);
  });
  h.call("api_fetch", "bytes", true, {{"x-velna-id", "a"}});
  // The header check fails before anything is queued, so this answer has already been delivered.
  EXPECT_EQ(h.failure(0), "The command api_fetch needs the header \"x-velna-fetch\".");
  h.call("api_fetch", "bytes", true, {{"x-velna-fetch", "%7B%7D"}});
  EXPECT_EQ(h.answers.size(), 1u);  // not yet: queued on the I/O runtime
  h.drainIo();
  EXPECT_EQ(seen, "bytes@%7B%7D raw");
  EXPECT_EQ(h.answers.size(), 2u);
}

TEST(Dispatcher, EveryCallGetsExactlyOneAnswer) {
  Harness h;
  h.dispatcher.handle("stop_ring", [](Call, Reply reply) {
    reply(true);
    reply(false);  // ignored
  });
  // The Reply is dropped when the body returns, which happens inside dispatch because ring runs on
  // the GTK thread.
  h.dispatcher.handle("ring", [](Call, Reply) {});  // forgets to answer
  h.dispatcher.handle("set_in_call", [](Call, Reply) -> void { throw std::runtime_error("Tray is gone."); });
  h.call("stop_ring", "{}");
  h.call("ring", R"({"title":"t","body":"b"})");
  h.call("set_in_call", R"({"inCall":true})");
  ASSERT_EQ(h.answers.size(), 3u);
  EXPECT_EQ(std::get<nlohmann::json>(h.answers[0]), true);
  EXPECT_EQ(h.failure(1), "The command ring ended without an answer.");
  EXPECT_EQ(h.failure(2), "Tray is gone.");
}

}  // namespace
}  // namespace velna::host
