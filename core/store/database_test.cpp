#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "core/runtime/timers.h"
#include "core/store/database.h"
#include "core/store/raw_sqlite_test_support.h"
#include "core/store/store_test_support.h"

namespace velna::core {
namespace {

using testing::RawSqlite;
using testing::runOnLoop;
using testing::TempFolder;

// Has the form nameFor gives ("velna-" plus the id "user1"), and holds only letters, digits and
// '-', so fileFor escapes nothing in it.
constexpr const char* kName = "velna-user1";

class DatabaseTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return Database::fileFor(folder.path(), kName); }
  Task<Database> open(DatabaseOptions options = {}) {
    co_return co_await Database::open(folder.path(), kName, worker.executor(), options);
  }
  TempFolder folder;
  WorkerThread worker;
};

TEST_F(DatabaseTest, SetGetRemoveAndPersistAcrossReopen) {
  // The nested byte array checks that binary values come back as binary, not as some other
  // encoding of the same bytes.
  const Value message = {{"id", "m1"}, {"media", {{"key", byteArray({1, 2, 3})}}}, {"seq", 4}};
  runOnLoop([&]() -> Task<void> {
    Database db = co_await open();
    EXPECT_FALSE(co_await db.get("msgs:c1"));
    co_await db.set("msgs:c1", message);
    co_await db.set("account", "pickled");
    co_await db.set("account", "pickled again");  // a put replaces
    co_await db.set("gone", 1);
    co_await db.remove("gone");
    // Removing a key that was never stored completes without raising.
    co_await db.remove("never there");
    EXPECT_EQ(co_await db.get("msgs:c1"), message);
  });
  // The first handle is gone by now, so this read goes through a new connection and shows what
  // reached the file.
  runOnLoop([&]() -> Task<void> {
    Database db = co_await open();
    const auto stored = co_await db.get("msgs:c1");
    VELNA_CO_ASSERT(stored);
    EXPECT_EQ(*stored, message);
    EXPECT_TRUE(stored->at("media").at("key").is_binary());
    EXPECT_EQ(co_await db.get("account"), Value("pickled again"));
    EXPECT_FALSE(co_await db.get("gone"));
  });
}

TEST_F(DatabaseTest, KeysByPrefixInKeyOrder) {
  runOnLoop([&]() -> Task<void> {
    Database db = co_await open();
    // Besides keys under "msgs:", the list holds near misses: "msgs" is shorter than the prefix,
    // and "msgs;" and "msgt:" differ from it in the last prefix byte. It also holds keys with
    // multi-byte UTF-8 endings, which must still count as under the prefix.
    const std::vector<std::string> keys = {"msgs:b", "msgs:a#root", "msgs;", "msgs", "msgs:a", "outbox", "msgs:\xef\xbf\xbf",
                            "msgs:\xf0\x9f\x98\x80", "msgs:\xf4\x8f\xbf\xbf", "msgs:", "msgt:"};
    for (const auto& key : keys) {
      co_await db.set(key, true);
    }
    {
      const auto got = co_await db.keys("msgs:");
      // The prefix itself matches, and "msgs:a" sorts before "msgs:a#root" because a key sorts
      // before any longer key that begins with it.
      EXPECT_EQ(got, (std::vector<std::string>{"msgs:", "msgs:a", "msgs:a#root", "msgs:b", "msgs:\xef\xbf\xbf",
                                        "msgs:\xf0\x9f\x98\x80", "msgs:\xf4\x8f\xbf\xbf"}));
    }
    // An empty prefix matches every one of the 11 keys.
    EXPECT_EQ((co_await db.keys("")).size(), 11u);
    {
      const auto got = co_await db.keys("nothing:");
      EXPECT_EQ(got, std::vector<std::string>{});
    }
    // Matches "msgs:a" and "msgs:a#root"; the second is at index 1 because results are in key
    // order.
    const auto entries = co_await db.entries("msgs:a");
    VELNA_CO_ASSERT(entries.size() == 2u);
    EXPECT_EQ(entries[1].first, "msgs:a#root");
    EXPECT_EQ(entries[1].second, Value(true));
  });
}

TEST_F(DatabaseTest, AddStoresOnlyWhenAbsent) {
  runOnLoop([&]() -> Task<void> {
    Database db = co_await open();
    EXPECT_TRUE(co_await db.add("k", 1));
    EXPECT_FALSE(co_await db.add("k", 2));
    EXPECT_EQ(co_await db.get("k"), Value(1));
  });
}

TEST_F(DatabaseTest, KeysMustBeUtf8) {
  runOnLoop([&]() -> Task<void> {
    Database db = co_await open();
    EXPECT_THROW(co_await db.set("bad\xff", 1), ValueError);
    EXPECT_THROW(co_await db.get("bad\xc0\xaf"), ValueError);
    // An invalid value is refused too, and the next line shows that nothing was stored.
    EXPECT_THROW(co_await db.set("ok", std::string("bad\xff")), ValueError);
    EXPECT_FALSE(co_await db.get("ok"));
  });
}

TEST_F(DatabaseTest, UsesWriteAheadLoggingAndAPrivateFile) {
  runOnLoop([&]() -> Task<void> {
    Database db = co_await open();
    co_await db.set("k", 1);
  });
  // Opened after runOnLoop has finished, when the handle is already closed.
  RawSqlite raw(file());
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), std::optional<std::string>("1"));
  EXPECT_EQ(raw.scalar("SELECT name FROM sqlite_master WHERE type = 'table'"), "kv");
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // Masks the mode to its permission bits: 0600 is read and write for the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// In WAL mode a reader's open transaction neither blocks a write nor sees it
// until the reader starts again; each write is committed on its own.
TEST_F(DatabaseTest, AReaderSeesWholeOperationsOnly) {
  runOnLoop([&]() -> Task<void> {
    // A short busy timeout keeps the test quick in case a write has to wait.
    Database db = co_await open({.busyTimeoutMs = 100});
    co_await db.set("k", 1);
    RawSqlite reader(file());
    // The snapshot starts at the first SELECT below, not at BEGIN.
    EXPECT_TRUE(reader.exec("BEGIN"));
    const auto before = reader.scalar("SELECT value FROM kv WHERE key = ?1", "k");
    co_await db.set("k", 2);
    co_await db.set("other", 3);
    EXPECT_EQ(reader.scalar("SELECT value FROM kv WHERE key = ?1", "k"), before);
    EXPECT_FALSE(reader.scalar("SELECT value FROM kv WHERE key = ?1", "other"));
    EXPECT_TRUE(reader.exec("COMMIT"));
    // The raw column holds the encoded form, so it is compared with encodeValue.
    EXPECT_EQ(reader.scalar("SELECT value FROM kv WHERE key = ?1", "k"), encodeValue(2));
    EXPECT_EQ(reader.scalar("SELECT value FROM kv WHERE key = ?1", "other"), encodeValue(3));
  });
}

TEST_F(DatabaseTest, AWriteThatCannotCommitRaisesAndChangesNothing) {
  runOnLoop([&]() -> Task<void> {
    // With 20 ms, the blocked set gives up after about 20 ms instead of the default 5 s.
    Database db = co_await open({.busyTimeoutMs = 20});
    co_await db.set("k", 1);
    RawSqlite other(file());
    // BEGIN IMMEDIATE takes the write lock at once, so the set below can only time out.
    EXPECT_TRUE(other.exec("BEGIN IMMEDIATE"));  // holds the write lock
    EXPECT_THROW(co_await db.set("k", 2), StoreError);
    EXPECT_TRUE(other.exec("ROLLBACK"));
    EXPECT_EQ(co_await db.get("k"), Value(1));
    // Once the lock is released, the same handle writes again: a failed operation does not spoil
    // it.
    co_await db.set("k", 3);
    EXPECT_EQ(co_await db.get("k"), Value(3));
  });
}

TEST_F(DatabaseTest, OperationsTakeEffectInTheOrderTheyStarted) {
  // Two worker threads take turns: without the serial queue, later writes
  // could overtake earlier ones.
  WorkerThread second;
  std::atomic<int> turn = 0;
  // Turn 0 goes to worker, turn 1 to second, turn 2 to worker again, so consecutive jobs run on
  // different threads.
  Executor alternating = [&](std::function<void()> work) {
    (turn++ % 2 ? second.executor() : worker.executor())(std::move(work));
  };
  runOnLoop([&]() -> Task<void> {
    Database db = co_await Database::open(folder.path(), kName, alternating);
    int finished = 0;
    for (int i = 0; i < 50; ++i) {
      // Each set starts in loop order but is not awaited, so 50 writes are in flight at once.
      spawn(withCaptures([&db, &finished, i]() -> Task<void> {
        co_await db.set("k", i);
        ++finished;
      }));
    }
    // The get starts after all the sets, so seeing 49 means it ran after the last of them.
    EXPECT_EQ(co_await db.get("k"), Value(49));
    EXPECT_EQ(finished, 50);
  });
}

TEST_F(DatabaseTest, SqliteRunsOnTheExecutorNotTheLoop) {
  std::set<std::thread::id> threads;
  std::mutex mutex;
  // Wraps the worker's executor and records the thread of every job, including the ones open
  // itself runs.
  Executor recording = [&](std::function<void()> work) {
    worker.executor()([&, work = std::move(work)] {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      work();
    });
  };
  runOnLoop([&]() -> Task<void> {
    Database db = co_await Database::open(folder.path(), kName, recording);
    co_await db.set("k", 1);
    co_await db.get("k");
  });
  // Only the worker's id appears, so no SQLite work ran on the loop's thread.
  EXPECT_EQ(threads, std::set<std::thread::id>{worker.id()});
}

TEST_F(DatabaseTest, ExistsAndDestroy) {
  runOnLoop([&]() -> Task<void> {
    EXPECT_EQ(co_await Database::exists(folder.path(), kName, worker.executor()), false);
    {
      // The handle is dropped at the end of this block, so destroy sees a closed database.
      Database db = co_await open();
      co_await db.set("k", 1);
    }
    EXPECT_EQ(co_await Database::exists(folder.path(), kName, worker.executor()), true);
    co_await Database::destroy(folder.path(), kName, worker.executor());
    EXPECT_EQ(co_await Database::exists(folder.path(), kName, worker.executor()), false);
    // SQLite in WAL mode keeps a log and a shared-memory file next to the database; none may be
    // left.
    const std::vector<std::string> suffixes = {"", "-wal", "-shm"};
    for (const auto& suffix : suffixes) {
      EXPECT_FALSE(std::filesystem::exists(file().string() + suffix)) << suffix;
    }
    co_await Database::destroy(folder.path(), kName, worker.executor());  // nothing there: still completes
    Database fresh = co_await open();
    EXPECT_FALSE(co_await fresh.get("k"));
  });
}

TEST_F(DatabaseTest, NamesNeverReachOutsideTheFolder) {
  const struct {
    const char* userId;
    const char* file;
  } cases[] = {
      {"3f2a-99", "velna-3f2a-99.sqlite"},
      {"../../etc/x", "velna-%2E%2E%2F%2E%2E%2Fetc%2Fx.sqlite"},
      {"a/b", "velna-a%2Fb.sqlite"},
      {"a%2Fb", "velna-a%252Fb.sqlite"},
      {"", "velna-.sqlite"},
  };
  for (const auto& c : cases) {
    const auto path = Database::fileFor(folder.path(), Database::nameFor(c.userId));
    EXPECT_EQ(path.parent_path(), folder.path()) << c.userId;
    EXPECT_EQ(path.filename(), c.file) << c.userId;
  }
}

TEST_F(DatabaseTest, RefusesWhatIsNotItsDatabase) {
  {
    // A non-empty file that is not SQLite makes open raise instead of overwriting it.
    std::ofstream(file()) << "this is not a database, it is plain text that is long enough to be looked at";
  }
  runOnLoop([&]() -> Task<void> { EXPECT_THROW(co_await open(), StoreError); });
  std::filesystem::remove(file());
  runOnLoop([&]() -> Task<void> { co_await open(); });
  {
    RawSqlite raw(file());
    // A version above kVersion (1) marks a newer database, which open refuses.
    EXPECT_TRUE(raw.exec("PRAGMA user_version = 2"));
  }
  runOnLoop([&]() -> Task<void> { EXPECT_THROW(co_await open(), StoreError); });
}

TEST_F(DatabaseTest, DamagedValuesReadAsAbsent) {
  runOnLoop([&]() -> Task<void> {
    Database db = co_await open();
    co_await db.set("good", 1);
    RawSqlite raw(file());
    // Writes bytes straight into the value column, bypassing encoding, so the stored value does
    // not decode.
    EXPECT_TRUE(raw.put("bad", "\x9b\xff\xff\xff\xff"));
    EXPECT_FALSE(co_await db.get("bad"));
    const auto entries = co_await db.entries("");
    VELNA_CO_ASSERT(entries.size() == 1u);
    EXPECT_EQ(entries[0].first, "good");
    {
      const auto got = co_await db.keys("");
      // keys reads only keys, so the damaged entry is still listed even though get and entries
      // skip it.
      EXPECT_EQ(got, (std::vector<std::string>{"bad", "good"}));
    }
  });
}

TEST_F(DatabaseTest, StorageFailuresRaise) {
  runOnLoop([&]() -> Task<void> {
    Database db = co_await open();
    RawSqlite raw(file());
    // Once the table is gone, operations raise StoreError rather than reading as empty.
    EXPECT_TRUE(raw.exec("DROP TABLE kv"));
    EXPECT_THROW(co_await db.get("k"), StoreError);
    EXPECT_THROW(co_await db.set("k", 1), StoreError);
    EXPECT_THROW(co_await db.keys(""), StoreError);
  });
}

// A process that dies without closing the database loses none of the
// operations that had completed.
TEST_F(DatabaseTest, CompletedWritesSurviveAProcessThatDies) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // After fork only the calling thread exists in the child, so the fixture's worker cannot run
    // jobs there; this executor runs each job on the spot.
    Executor inline_ = [](std::function<void()> work) { work(); };
    runOnLoop([&]() -> Task<void> {
      Database db = co_await Database::open(folder.path(), kName, inline_);
      for (int i = 0; i < 20; ++i) co_await db.set("outbox:" + std::to_string(i), i);
      co_await db.remove("outbox:3");
      ::_exit(0);  // no destructors, no close: as if killed
    });
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 0 proves the child reached the end of its writes.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::exists(file().string() + "-wal"));  // the commits are still only in the log
  runOnLoop([&]() -> Task<void> {
    Database db = co_await open();
    // 20 keys written and one removed leave 19.
    EXPECT_EQ((co_await db.keys("outbox:")).size(), 19u);
    EXPECT_EQ(co_await db.get("outbox:19"), Value(19));
    EXPECT_FALSE(co_await db.get("outbox:3"));
  });
}

}  // namespace
}  // namespace velna::core
