/*
 * Exercises SealedStore over a real per-user database in a temporary folder, using fixed pickle
 * keys and reading the table directly to see what was stored. Sealed keys must hold encrypted
 * records bound to their key, and records under another pickle key or moved to another key must
 * read as absent and stay untouched. Operations on one key must keep the order they were started
 * in, and plain values under sealed keys must be returned and then resealed. Failing key fetches
 * and storage errors must raise StoreError, while unsealed keys and key listing pass straight
 * through to the table.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/runtime/deferred.h"
#include "core/store/raw_sqlite_test_support.h"
#include "core/store/sealed_record.h"
#include "core/store/sealed_store.h"
#include "core/store/store_test_support.h"

namespace velna::core {
namespace {

using testing::RawSqlite;
using testing::runOnLoop;
using testing::TempFolder;

// Each call yields a fresh copy of a 32-byte key filled with fill, so two stores built with the
// same fill open each other's records.
PickleKeySource fixedPickle(std::uint8_t fill) {
  return [fill]() -> Task<SecretBytes> { co_return SecretBytes::copyOf(Bytes(kPickleKeySize, fill)); };
}

class SealedStoreTest : public ::testing::Test {
 protected:
  // Every test uses the database name velna-u in its own folder; StorageErrorsOnASealedGetRaise
  // opens the same file under that name.
  Task<Database> open() { co_return co_await Database::open(folder.path(), "velna-u", worker.executor()); }
  // The cache key a store built with fixedPickle(fill) derives, used to open raw records without
  // going through the store.
  static SecretBytes cacheKey(std::uint8_t fill) { return deriveCacheKey(Bytes(kPickleKeySize, fill)); }
  TempFolder folder;
  WorkerThread worker;
};

TEST_F(SealedStoreTest, ADraftIsStoredSealedAndDoesNotOpenUnderAnotherKey) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    SealedStore store(table, fixedPickle(1));
    const Value draft = {{"text", "see you at 5"}, {"quote", nullptr}};
    co_await store.set("draft:chat1", draft);

    const auto stored = co_await table.get("draft:chat1");
    VELNA_CO_ASSERT(stored);
    EXPECT_TRUE(isSealedRecord(*stored));
    // The plaintext must not appear anywhere in the stored form.
    EXPECT_EQ(stored->dump().find("see you"), std::string::npos);
    EXPECT_EQ(openRecord(cacheKey(1), "draft:chat1", *stored), draft);
    EXPECT_EQ(co_await store.get("draft:chat1"), draft);

    co_await table.set("draft:chat2", *stored);  // the same record under another key
    // Under draft:chat2 the additional data differs from the one the record was sealed with, so
    // authentication fails and the copy reads as absent.
    EXPECT_FALSE(co_await store.get("draft:chat2"));
    EXPECT_EQ(co_await table.get("draft:chat2"), *stored);  // left in place
  });
}

TEST_F(SealedStoreTest, ADifferentPickleKeyReadsAsAbsentAndLeavesEntriesInPlace) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    const Value outbox = Value::array({{{"client_id", "c1"}}});
    const Value messages = Value::array({1, 2});
    co_await SealedStore(table, fixedPickle(1)).set("outbox", outbox);
    co_await SealedStore(table, fixedPickle(1)).set("msgs:chat1", messages);
    // A snapshot of every entry; it is compared after the failed opens to show that they neither
    // delete nor rewrite anything.
    const auto before = co_await table.entries("");

    SealedStore other(table, fixedPickle(2));
    EXPECT_FALSE(co_await other.get("outbox"));
    EXPECT_FALSE(co_await other.get("msgs:chat1"));
    {
      // Key names are listed even though their values cannot be opened, since names are never
      // sealed.
      const auto got = co_await other.keys("msgs:");
      EXPECT_EQ(got, std::vector<std::string>{"msgs:chat1"});
    }
    co_await other.get("outbox");  // a queued re-seal, had there been one, has run by now
    EXPECT_EQ(co_await table.entries(""), before);

    {

      // The original pickle key still opens the entry, so the failed reads left it intact.
      const auto got = co_await SealedStore(table, fixedPickle(1)).get("msgs:chat1");

      EXPECT_EQ(got, Value::array({1, 2}));

    }
  });
}

TEST_F(SealedStoreTest, TwoSetsThenAGetReturnTheSecondValue) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    SealedStore store(table, fixedPickle(1));
    // Started together: the second must not be overtaken by the first, and
    // the read must wait for both.
    spawn(store.set("previews", {{"chat1", "first"}}));
    spawn(store.set("previews", {{"chat1", "second"}}));
    {
      const auto got = co_await store.get("previews");
      EXPECT_EQ(got, (Value{{"chat1", "second"}}));
    }
    const Value third = {{"chat1", "third"}};
    // An awaited set after the concurrent pair must still take its turn and replace the value.
    co_await store.set("previews", third);
    {
      const auto got = co_await store.get("previews");
      EXPECT_EQ(got, (Value{{"chat1", "third"}}));
    }
  });
}

TEST_F(SealedStoreTest, APlainOutboxIsReturnedAndResealed) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    const Value outbox = Value::array({{{"client_id", "c1"}, {"chat_id", "x"}}});
    co_await table.set("outbox", outbox);  // written before sealing existed
    SealedStore store(table, fixedPickle(1));
    // The first get returns the plain value as stored and queues a reseal while it still holds the
    // key's turn.
    EXPECT_EQ(co_await store.get("outbox"), outbox);
    EXPECT_EQ(co_await store.get("outbox"), outbox);  // waits for the queued re-seal
    // After the reseal the table holds a sealed record that opens to the same value under the
    // cache key for fill 1.
    const auto stored = co_await table.get("outbox");
    VELNA_CO_ASSERT(stored);
    EXPECT_TRUE(isSealedRecord(*stored));
    EXPECT_EQ(openRecord(cacheKey(1), "outbox", *stored), outbox);
  });
}

TEST_F(SealedStoreTest, AResealDoesNotOverwriteAWriteMadeAfterTheRead) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    co_await table.set("draft:a", "old plain");
    SealedStore store(table, fixedPickle(1));
    EXPECT_EQ(co_await store.get("draft:a"), Value("old plain"));
    // The reseal queued by the previous get runs before this set, so the new value replaces the
    // resealed old one; a reseal running later would find a sealed record and stop.
    co_await store.set("draft:a", "new");
    EXPECT_EQ(co_await store.get("draft:a"), Value("new"));
  });
}

TEST_F(SealedStoreTest, UnsealedKeysPassThroughUnchanged) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    SealedStore store(table, fixedPickle(1));
    // Text and a byte array under an unsealed key are stored as they are, with no sealed mark.
    const Value account = {{"pickle", "AbC"}, {"raw", byteArray({1, 2})}};
    co_await store.set("account", account);
    EXPECT_EQ(co_await table.get("account"), account);
    EXPECT_EQ(co_await store.get("account"), account);
    co_await store.remove("account");
    EXPECT_FALSE(co_await table.get("account"));
  });
}

TEST_F(SealedStoreTest, KeysReturnEveryMessageViewInKeyOrder) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    SealedStore store(table, fixedPickle(1));
    // Sealed and unsealed keys are mixed; only the msgs: keys come back, in byte order, which puts
    // msgs:a before msgs:a#root0.
    const std::vector<std::string> keys = {"msgs:b", "msgs:a#root1", "chat-list", "msgs:a", "outbox", "msgs:a#root0"};
    for (const auto& key : keys) {
      co_await store.set(key, 1);
    }
    {
      const auto got = co_await store.keys("msgs:");
      EXPECT_EQ(got, (std::vector<std::string>{"msgs:a", "msgs:a#root0", "msgs:a#root1", "msgs:b"}));
    }
  });
}

TEST_F(SealedStoreTest, RemoveOfASealedKeyWaitsForEarlierWrites) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    SealedStore store(table, fixedPickle(1));
    // The set is spawned, not awaited; the remove queues behind it, so the late set cannot write
    // the entry back afterwards.
    spawn(store.set("upload:u1", {{"state", "queued"}}));
    co_await store.remove("upload:u1");
    EXPECT_FALSE(co_await table.get("upload:u1"));
  });
}

TEST_F(SealedStoreTest, ByteArraysInSealedValuesReadBackAsBytes) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    SealedStore store(table, fixedPickle(1));
    const Value item = {{"id", "u1"}, {"nonce", byteArray({0, 1, 2, 255})}};
    co_await store.set("upload:u1", item);
    const auto back = co_await store.get("upload:u1");
    VELNA_CO_ASSERT(back);
    EXPECT_EQ(*back, item);
    // The nonce comes back as binary after the round trip through the sealed text.
    EXPECT_TRUE(back->at("nonce").is_binary());
  });
}

TEST_F(SealedStoreTest, ADamagedRecordReadsAsAbsentAndIsNotResealed) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    // It carries the mark, so it counts as sealed, but its IV is text: it cannot open and get does
    // not reseal it.
    const Value damaged = {{"velna_sealed", 1}, {"iv", "not bytes"}, {"data", byteArray({1})}};
    co_await table.set("draft:x", damaged);
    SealedStore store(table, fixedPickle(1));
    EXPECT_FALSE(co_await store.get("draft:x"));
    EXPECT_FALSE(co_await store.get("draft:x"));
    EXPECT_EQ(co_await table.get("draft:x"), damaged);
  });
}

TEST_F(SealedStoreTest, ThePickleKeyIsFetchedOnceAndAFailureIsNotKept) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    co_await SealedStore(table, fixedPickle(1)).set("draft:a", "kept");

    // asked counts fetches, gate holds each fetch until it is resolved, and available decides
    // whether the fetch then throws.
    int asked = 0;
    bool available = false;
    Signal gate;
    SealedStore store(table, [&]() -> Task<SecretBytes> {
      ++asked;
      co_await gate;
      if (!available) throw std::runtime_error("secret store unavailable");
      co_return SecretBytes::copyOf(Bytes(kPickleKeySize, 1));
    });

    // While the key cannot be had, reads and writes of sealed entries fail:
    // a kept entry never reads as nothing stored.
    gate.resolve({});
    EXPECT_THROW(co_await store.get("draft:a"), StoreError);
    EXPECT_THROW(co_await store.set("draft:b", "x"), StoreError);
    EXPECT_FALSE(co_await table.get("draft:b"));
    // Each of the two failed operations asked again: a failed fetch is not kept.
    EXPECT_EQ(asked, 2);

    // Once it is there, concurrent callers share one fetch.
    available = true;
    // A new unresolved gate, so the next fetch stays pending until it is resolved below.
    gate = Signal();
    co_await SealedStore(table, fixedPickle(1)).set("draft:d", "kept");
    co_await SealedStore(table, fixedPickle(1)).set("draft:e", "kept");
    const std::vector<std::string> keys = {"draft:a", "draft:d", "draft:e"};
    std::vector<Value> seen;
    for (const auto& key : keys) {
      // Three gets on different keys are spawned; each holds its own key's turn and then waits on
      // the key fetch.
      spawn(withCaptures([&, key]() -> Task<void> { seen.push_back((co_await store.get(key)).value_or(nullptr)); }));
    }
    co_await table.sync();  // all three reads are done and wait for the key
    // One more fetch for three readers: they share the pending one.
    EXPECT_EQ(asked, 3);
    gate.resolve({});
    for (const auto& key : keys) EXPECT_EQ(co_await store.get(key), Value("kept"));
    EXPECT_EQ(seen, std::vector<Value>(3, "kept"));
    // The key is kept after a successful fetch, so the later gets do not ask again.
    EXPECT_EQ(asked, 3);
  });
}

TEST_F(SealedStoreTest, AFailedWriteDoesNotHoldUpTheNextOnes) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    SealedStore store(table, fixedPickle(1));
    spawn(withCaptures([&]() -> Task<void> {
      // The test expects sealRecord to refuse this text with ValueError.
      EXPECT_THROW(co_await store.set("draft:a", std::string("\xff not text")), ValueError);
    }));
    // This set, started after the failing one, still gets its turn, so the failure has released
    // the key's queue.
    co_await store.set("draft:a", "fine");
    EXPECT_EQ(co_await store.get("draft:a"), Value("fine"));
  });
}

TEST_F(SealedStoreTest, StorageErrorsOnASealedGetRaise) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    SealedStore store(table, fixedPickle(1));
    RawSqlite raw(Database::fileFor(folder.path(), "velna-u"));
    // Dropping the table through a second connection makes the store's read fail; the sealed get
    // must raise StoreError rather than read as absent.
    EXPECT_TRUE(raw.exec("DROP TABLE kv"));
    EXPECT_THROW(co_await store.get("outbox"), StoreError);
  });
}

}  // namespace
}  // namespace velna::core
