// velna-cli killed at random points of a burst of sends, then started
// again: every message it had kept goes out exactly once, in order, and
// nothing it had not kept appears. Seeded (VELNA_CRASH_SEED to repeat a
// run), printed, and spread from the very start to the very end of the burst.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/api/api_client.h"
#include "core/api/relay_transport.h"
#include "core/chats/outbox.h"
#include "core/chats/records.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/store/database.h"
#include "core/store/worker_thread.h"
#include "tests/cli/cli_harness.h"
#include "tools/cli/cli_account.h"

namespace velna::cli {
namespace {

using namespace velna::cli::testing;
using core::Json;
using core::Task;

constexpr int kRuns = 20;
constexpr std::size_t kBurst = 200;
constexpr unsigned kDefaultSeed = 20261212;
constexpr auto kRunLimit = std::chrono::seconds(60);

// A message of the user's on the service.
struct Stored {
  std::int64_t seq;
  std::string clientId;
  bool operator==(const Stored&) const = default;
};

// Where the kill falls: once the service holds `confirmed` messages of the
// burst, then after `pauseMs` (which spreads kills over the start and the
// queueing when `confirmed` is 0).
struct KillPoint {
  std::size_t confirmed;
  int pauseMs;
};

class CliCrashTest : public CliFixture {
 protected:
  CliAccount account(const std::string& user) const {
    std::optional<CliAccount> read = readAccount(dataOf(user));
    if (!read) throw std::runtime_error("no session for " + user);
    return std::move(*read);
  }

  // The user's messages in `chat` after `after`, in seq order, as the
  // service lists them.
  std::vector<Stored> storedAfter(const std::string& user, const std::string& chat, std::int64_t after) {
    const CliAccount session = account(user);
    const std::string me = session.user.at("id").get<std::string>();
    std::vector<Stored> found;
    core::testing::runOnLoop([&]() -> Task<void> {
      core::ApiClient api(server.origin(), [token = session.token] { return std::optional<std::string>(token); },
                          std::make_shared<core::RelayTransport>());
      for (;;) {
        const core::Query query{{"after", Json(after)}, {"limit", Json(200)}};
        const core::RequestOptions options;
        const core::Answer page = co_await api.request("GET", "/api/chats/" + chat + "/messages", std::nullopt, query, options);
        if (!page || !page->is_array() || page->empty()) co_return;
        for (const Json& message : *page) {
          after = std::max(after, message.value("seq", std::int64_t{0}));
          if (core::textField(message, "sender_id") == me) found.push_back({after, core::textField(message, "client_id")});
        }
        if (page->size() < 200) co_return;
      }
    });
    return found;
  }

  // The chat's newest seq on the service: a cheap look while a burst runs.
  std::int64_t lastSeq(const std::string& user, const std::string& chat) {
    const CliAccount session = account(user);
    std::int64_t seq = 0;
    core::testing::runOnLoop([&]() -> Task<void> {
      core::ApiClient api(server.origin(), [token = session.token] { return std::optional<std::string>(token); },
                          std::make_shared<core::RelayTransport>());
      const core::Query none;
      const core::RequestOptions options;
      const core::Answer answer = co_await api.request("GET", "/api/chats/" + chat, std::nullopt, none, options);
      if (answer && answer->is_object()) seq = answer->value("last_seq", std::int64_t{0});
    });
    return seq;
  }

  // What the user's outbox holds, read from the local store as the client
  // reads it.
  std::vector<core::OutboxItem> storedOutbox(const std::string& user) {
    const CliAccount session = account(user);
    core::WorkerThread worker;
    std::vector<core::OutboxItem> items;
    core::testing::runOnLoop([&]() -> Task<void> {
      std::string name = core::Database::nameFor(session.user.at("id").get<std::string>());
      core::Database table = co_await core::Database::open(dataOf(user), std::move(name), worker.executor(), {});
      core::PickleKeySource key = [&]() -> Task<core::SecretBytes> {
        co_return core::SecretBytes::copyOf(session.pickleKey.view());
      };
      core::Outbox outbox(core::SealedStore(table, key));
      items = co_await outbox.items();
    });
    return items;
  }

  // The texts of `tag`'s messages in the chat as `user` sees it, in order;
  // fails on rows still shown as sending or failed.
  std::vector<std::string> shownTexts(const std::string& user, const std::string& chat, const std::string& tag) {
    const Result opened = run(user, {"open", chat, "--limit", std::to_string(kBurst + 50)});
    EXPECT_EQ(opened.code, 0) << opened.err;
    std::vector<std::string> texts;
    for (const std::string& line : linesOf(opened.out)) {
      const auto lastTab = line.rfind('\t');
      if (lastTab == std::string::npos || !line.substr(lastTab + 1).starts_with(tag)) continue;
      texts.push_back(line.substr(lastTab + 1));
      const std::string position = line.substr(0, line.find('\t'));
      EXPECT_TRUE(position != "sending" && position != "failed") << user << ": " << line;
    }
    return texts;
  }
};

std::vector<KillPoint> killPoints(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> anywhere(0, kBurst - 1);
  std::uniform_int_distribution<int> early(0, 400);
  // The very start, the first send, the last send; the rest anywhere.
  std::vector<KillPoint> points{{0, 0}, {1, 0}, {kBurst - 1, 0}};
  while (points.size() < kRuns) {
    const std::size_t confirmed = anywhere(random);
    points.push_back({confirmed, confirmed == 0 ? early(random) : 0});
  }
  return points;
}

TEST_F(CliCrashTest, KilledMidBurstEveryKeptMessageGoesOutExactlyOnceInOrder) {
  const char* given = std::getenv("VELNA_CRASH_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : kDefaultSeed;
  std::cout << "crash runs: seed " << seed << " (VELNA_CRASH_SEED repeats it)" << std::endl;
  RecordProperty("seed", std::to_string(seed));

  const std::string chat = signInBoth();
  ASSERT_FALSE(chat.empty());
  // Both views are kept from here on, so later opens bring in every new one.
  ASSERT_EQ(run("a", {"open", chat}).code, 0);
  ASSERT_EQ(run("b", {"open", chat}).code, 0);
  std::vector<Stored> known = storedAfter("a", chat, 0);
  std::int64_t before = known.empty() ? 0 : known.back().seq;

  const std::vector<KillPoint> points = killPoints(seed);
  for (int runIndex = 0; runIndex < kRuns; ++runIndex) {
    const KillPoint point = points[runIndex];
    const std::string tag = "r" + std::to_string(runIndex) + "-";
    SCOPED_TRACE("run " + std::to_string(runIndex) + ": kill after " + std::to_string(point.confirmed) + " sent and " +
                 std::to_string(point.pauseMs) + " ms");
    const fs::path burstFile = folder() / (tag + "burst.txt");
    {
      std::ofstream file(burstFile);
      for (std::size_t i = 0; i < kBurst; ++i) file << tag << i << "\n";
    }
    // Standard input and a named file take turns.
    const bool fromFile = runIndex % 2 == 1;
    const auto burst = fromFile ? start("a", {"send", chat, "--from-file", burstFile.string()})
                                : start("a", {"send", chat, "-"}, burstFile);
    ASSERT_TRUE(waitFor(
        [&] { return burst->ended() || lastSeq("a", chat) >= before + static_cast<std::int64_t>(point.confirmed); },
        kRunLimit));
    if (point.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(point.pauseMs));
    const bool finished = burst->ended();
    burst->killNow();

    const std::vector<core::OutboxItem> queued = storedOutbox("a");
    const std::vector<Stored> sentBefore = storedAfter("a", chat, before);
    const Result restarted = run("a", {"outbox"});
    EXPECT_EQ(restarted.code, 0) << restarted.err;
    EXPECT_EQ(restarted.out, "") << "still waiting after the restart";
    const std::vector<Stored> sent = storedAfter("a", chat, before);
    std::cout << "run " << runIndex << ": kill after " << point.confirmed << " sent +" << point.pauseMs << " ms"
              << (finished ? " (burst had finished)" : "") << ": " << sentBefore.size() << " on the service, "
              << queued.size() << " kept, " << sent.size() << " after the restart" << std::endl;

    // Nothing twice; what was there stays; the kept ones went out; nothing else appeared.
    std::set<std::string> sentIds;
    for (const Stored& message : sent) EXPECT_TRUE(sentIds.insert(message.clientId).second) << message.clientId;
    ASSERT_GE(sent.size(), sentBefore.size());
    EXPECT_TRUE(std::equal(sentBefore.begin(), sentBefore.end(), sent.begin()));
    std::set<std::string> accounted;
    for (const Stored& message : sentBefore) accounted.insert(message.clientId);
    for (const core::OutboxItem& item : queued) {
      EXPECT_TRUE(sentIds.contains(item.clientId));
      accounted.insert(item.clientId);
    }
    EXPECT_EQ(accounted, sentIds);
    if (finished) {
      EXPECT_EQ(sent.size(), kBurst);
    }
    // What was kept is the tail of what went out, in order.
    for (std::size_t i = 0; i < queued.size(); ++i) {
      EXPECT_EQ(core::textField(queued[i].content, "body"), tag + std::to_string(sent.size() - queued.size() + i));
    }

    // Both users see the burst's first sent.size() messages once each, in order.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < sent.size(); ++i) expected.push_back(tag + std::to_string(i));
    EXPECT_EQ(shownTexts("a", chat, tag), expected);
    // The other device decrypts them all; a few times, for time's sake.
    if (runIndex % 5 == 4) {
      EXPECT_EQ(shownTexts("b", chat, tag), expected);
    }
    if (::testing::Test::HasFailure()) return;
    if (!sent.empty()) before = sent.back().seq;
  }
}

}  // namespace
}  // namespace velna::cli

namespace velna::cli {
namespace {

// The part numbers storage took (PUT answered 200) from log entry `from` on.
std::multiset<std::int64_t> partsStored(const Json& log, std::size_t from) {
  std::multiset<std::int64_t> parts;
  const Json& entries = log.at("entries");
  for (std::size_t i = from; i < entries.size(); ++i) {
    const Json& entry = entries[i];
    if (entry.value("method", "") == "PUT" && entry.value("status", Json()) == 200 && entry["part"].is_number()) {
      parts.insert(entry["part"].get<std::int64_t>());
    }
  }
  return parts;
}

// Killed while a 40 MiB file is on its way: started again, velna-cli sends
// only the parts storage does not have, and the file arrives once, whole.
TEST_F(CliCrashTest, KilledMidUploadTheRestartSendsOnlyTheMissingPartsAndTheFileArrivesOnce) {
  const std::string chat = signInBoth();
  ASSERT_FALSE(chat.empty());
  const std::size_t size = 40 * 1048576 + 123;  // 41 chunks of 1 MiB: 6 parts of 8
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 4093);
  const fs::path big = folder() / "archive.bin";
  std::ofstream(big, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));

  auto sending = start("a", {"send-file", chat, big.string()});
  ASSERT_TRUE(waitFor([&] { return !partsStored(testHook("/test/storage-log", nullptr), 0).empty(); }))
      << sending->err();
  // Storage holds what comes next, so the kill lands mid-upload.
  testHook("/test/storage-faults", Json{{"stall", true}, {"count", 100}});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  sending->killNow();
  testHook("/test/storage-faults", Json{{"count", 0}});
  const Json before = testHook("/test/storage-log", nullptr);
  const std::multiset<std::int64_t> stored = partsStored(before, 0);
  ASSERT_LT(stored.size(), 6U) << "the upload ended before the kill";

  const Result resumed = run("a", {"uploads"});
  ASSERT_EQ(resumed.code, 0) << resumed.out << resumed.err;
  const std::multiset<std::int64_t> sentAgain = partsStored(testHook("/test/storage-log", nullptr), before.at("entries").size());
  for (const std::int64_t part : stored) EXPECT_FALSE(sentAgain.contains(part)) << "part " << part << " went twice";
  std::set<std::int64_t> all(stored.begin(), stored.end());
  all.insert(sentAgain.begin(), sentAgain.end());
  EXPECT_EQ(all, (std::set<std::int64_t>{1, 2, 3, 4, 5, 6}));

  const Result opened = run("b", {"open", chat});
  ASSERT_EQ(opened.code, 0) << opened.err;
  std::size_t shown = 0;
  for (const std::string& line : linesOf(opened.out)) shown += line.find("archive.bin") != std::string::npos;
  EXPECT_EQ(shown, 1U) << opened.out;
  const fs::path got = folder() / "got.bin";
  const Result downloaded = run("b", {"download", chat, seqOfLineWith(opened.out, "archive.bin"), got.string()});
  ASSERT_EQ(downloaded.code, 0) << downloaded.err;
  EXPECT_TRUE(readFile(got) == bytes);
}

}  // namespace
}  // namespace velna::cli
