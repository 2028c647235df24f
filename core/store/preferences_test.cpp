/*
 * Tests Preferences against a temporary folder and a worker thread. Values set and removed through
 * one instance read back at once, and after flush a second open of the same folder sees the same
 * values. The tests also check that in-memory preferences are not shared between instances, and
 * that a file filled with junk still gives working empty preferences. They check that a non-text
 * value written straight into the database reads as absent, and that the key constants keep the
 * exact names the other components rely on.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/store/database.h"
#include "core/store/preference_keys.h"
#include "core/store/preferences.h"
#include "core/store/store_test_support.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using testing::TempFolder;

// Each test gets its own temporary folder and worker thread, and the worker's executor is what
// both Preferences::open and Database::open are given.
class PreferencesTest : public ::testing::Test {
 protected:
  TempFolder folder;
  WorkerThread worker;
};

TEST_F(PreferencesTest, ReadsAreImmediateAndWritesSurviveAReopen) {
  runOnLoop([&]() -> Task<void> {
    Preferences prefs = co_await Preferences::open(folder.path(), worker.executor());
    EXPECT_FALSE(prefs.get(preference_keys::kTheme));
    // Two sets of the same key: the later one wins, so the reopen below must see light, not dark.
    prefs.set(std::string(preference_keys::kTheme), "dark");
    prefs.set(std::string(preference_keys::kTheme), "light");
    prefs.set(std::string(preference_keys::kMe), R"({"id":"u1"})");
    // A set followed by a remove before any flush: the key must be absent now and also after the
    // reopen.
    prefs.set("velna:gone", "x");
    prefs.remove("velna:gone");
    EXPECT_EQ(prefs.get(preference_keys::kTheme), "light");
    EXPECT_FALSE(prefs.get("velna:gone"));
    // Writes to the database happen behind, so without this flush the second open could read the
    // file before these writes reach it.
    co_await prefs.flush();
  });
  // A new instance over the same folder has only what reached the database, so these checks test
  // what was kept, not the first instance's memory.
  runOnLoop([&]() -> Task<void> {
    Preferences prefs = co_await Preferences::open(folder.path(), worker.executor());
    EXPECT_EQ(prefs.get(preference_keys::kTheme), "light");
    EXPECT_EQ(prefs.get(preference_keys::kMe), R"({"id":"u1"})");
    EXPECT_FALSE(prefs.get("velna:gone"));
  });
}

TEST_F(PreferencesTest, SessionPreferencesAreNotKept) {
  Preferences session = Preferences::inMemory();
  session.set(std::string(preference_keys::kLinkPending), "1");
  EXPECT_EQ(session.get(preference_keys::kLinkPending), "1");
  // Each inMemory() call starts empty, so the value set on session is not seen by a new instance.
  EXPECT_FALSE(Preferences::inMemory().get(preference_keys::kLinkPending));
}

// Puts 200 bytes of 'x' where the database file goes, so the open below cannot use it; the inner
// braces close the stream before the open runs.
TEST_F(PreferencesTest, AFileThatCannotBeOpenedLeavesWorkingEmptyPreferences) {
  { std::ofstream(Database::fileFor(folder.path(), Preferences::kDatabaseName)) << std::string(200, 'x'); }
  runOnLoop([&]() -> Task<void> {
    Preferences prefs = co_await Preferences::open(folder.path(), worker.executor());
    EXPECT_FALSE(prefs.get(preference_keys::kTheme));
    // After the failed open, set and flush still work: the value stays in memory and flush
    // completes instead of raising.
    prefs.set(std::string(preference_keys::kTheme), "dark");
    co_await prefs.flush();
    EXPECT_EQ(prefs.get(preference_keys::kTheme), "dark");
  });
}

TEST_F(PreferencesTest, ValuesThatAreNotTextCountAsAbsent) {
  runOnLoop([&]() -> Task<void> {
    {
      // Writes through Database directly, bypassing Preferences: a number under the sounds key and
      // a text under the theme key.
      Database table = co_await Database::open(folder.path(), std::string(Preferences::kDatabaseName), worker.executor());
      co_await table.set("velna.sounds", 1);
      co_await table.set("velna.theme", "dark");
    }
    Preferences prefs = co_await Preferences::open(folder.path(), worker.executor());
    // The number is not turned into text; it reads as absent.
    EXPECT_FALSE(prefs.get(preference_keys::kSounds));
    EXPECT_EQ(prefs.get(preference_keys::kTheme), "dark");
  });
}

// Pins every key name, including the ones built from a user id, so renaming a constant in
// preference_keys.h breaks this table; dot and colon separators both occur and must match exactly.
TEST(PreferenceKeys, AreTheNamesTheOtherComponentsUse) {
  namespace k = preference_keys;
  const struct {
    std::string actual;
    const char* expected;
  } cases[] = {
      {std::string(k::kMe), "velna.me"},
      {std::string(k::kServerOrigin), "velna:server-origin"},
      {std::string(k::kPendingSignIn), "velna:pending-sign-in"},
      {k::adapter("server-origin"), "velna:server-origin"},
      {std::string(k::kTheme), "velna.theme"},
      {std::string(k::kConfig), "velna:config"},
      {std::string(k::kNotifications), "velna.notifications"},
      {std::string(k::kNotificationsPrompt), "velna.notifications.prompt"},
      {std::string(k::kNotificationsText), "velna.notifications.text"},
      {std::string(k::kSounds), "velna.sounds"},
      {std::string(k::kToneMessage), "velna.tone.message"},
      {std::string(k::kToneRing), "velna.tone.ring"},
      {std::string(k::kDictation), "velna.dictation"},
      {std::string(k::kDictationNotice), "velna.dictation.notice"},
      {std::string(k::kTranscripts), "velna.transcripts"},
      {std::string(k::kTranscriptsNotice), "velna.transcripts.notice"},
      {std::string(k::kOstruneModel), "velna.ostrune.model"},
      {k::ostruneOffered("u1"), "velna.ostrune.offered.u1"},
      {std::string(k::kLinkPending), "velna.link.pending"},
      {std::string(k::kOstruneDefaultModel), "velna.ostrune.default_model"},
      {k::spacesOrder("u1"), "velna.spaces.order.u1"},
      {k::spacesFolded("u1"), "velna.spaces.folded.u1"},
      {k::spacesLast("u1"), "velna.spaces.last.u1"},
      {std::string(k::kSeenDevices), "velna.seen-devices"},
      {std::string(k::kCallsSeen), "velna:calls-seen"},
      {std::string(k::kNativeCallMedia), "velna:native-call-media"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

}  // namespace
}  // namespace velna::core
