/*
 * Tests ImportStore on a real Database in a temporary folder and checks what it leaves behind by
 * reading the raw records under the default "import:" prefix. Each ImportStore caches its key in
 * memory, so tests that change the stored key build a new ImportStore to read it again.
 */
#include <gtest/gtest.h>

#include "core/store/import_store.h"
#include "core/store/store_test_support.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using testing::TempFolder;

class ImportStoreTest : public ::testing::Test {
 protected:
  Task<Database> open() { co_return co_await Database::open(folder.path(), "velna-u", worker.executor()); }
  TempFolder folder;
  WorkerThread worker;
};

const Value kQueue = {{"items", Value::array({{{"id", "i1"}, {"state", "setup"}}})}};

TEST_F(ImportStoreTest, SealsUnderItsOwnKeyAndReadsBack) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    ImportStore store(table);
    co_await store.set("queue", kQueue);
    const Value data = {{"messages", Value::array({"hello"})}, {"ids", Value::array({"m1"})}};
    co_await store.set("data:i1", data);
    EXPECT_EQ(co_await store.get("queue"), kQueue);
    EXPECT_FALSE(co_await store.get("data:missing"));

    {

      const auto got = co_await table.keys("import:");

      // One key entry plus one "v:" entry per id, listed in key order.
      EXPECT_EQ(got, (std::vector<std::string>{"import:key", "import:v:data:i1", "import:v:queue"}));

    }
    const auto key = co_await table.get("import:key");
    VELNA_CO_ASSERT(key && key->is_binary());
    // 32 bytes is the size of an AES-256 key.
    EXPECT_EQ(key->get_binary().size(), 32u);
    const auto record = co_await table.get("import:v:queue");
    VELNA_CO_ASSERT(record);
    EXPECT_EQ(record->size(), 2u);
    EXPECT_EQ(record->at("iv").get_binary().size(), 12u);
    // The sealed data is 16 bytes longer than the value's text as dump() writes it: GCM appends a
    // 16-byte tag.
    EXPECT_EQ(record->at("data").get_binary().size(), kQueue.dump().size() + 16);
    // The plaintext's words do not appear anywhere in the stored record.
    EXPECT_EQ(record->dump().find("setup"), std::string::npos);

    co_await store.remove("queue");
    EXPECT_FALSE(co_await store.get("queue"));
  });
}

TEST_F(ImportStoreTest, TheKeyIsMadeOnceAndReused) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    {
      ImportStore first(table);
      // Concurrent first uses must not make two keys.
      spawn(first.set("a", 1));
      // Two sets are started before the third is awaited, so all three race for the key at first
      // use.
      spawn(first.set("b", 2));
      co_await first.set("c", 3);
    }
    const auto key = co_await table.get("import:key");
    ImportStore later(table);
    EXPECT_EQ(co_await later.get("a"), Value(1));
    EXPECT_EQ(co_await later.get("b"), Value(2));
    EXPECT_EQ(co_await later.get("c"), Value(3));
    co_await later.set("d", 4);
    // A later store finds the same key, reads the earlier values with it, and does not replace it.
    EXPECT_EQ(co_await table.get("import:key"), key);
  });
}

TEST_F(ImportStoreTest, AnyFailureReadsAsAbsent) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    ImportStore store(table);
    co_await store.set("queue", kQueue);
    auto record = *co_await table.get("import:v:queue");

    Value flipped = record;
    // Flipping one bit of the ciphertext must make authentication fail.
    flipped["data"].get_binary()[0] ^= 1;
    struct Case {
      const char* name;
      Value stored;
    };
    const std::vector<Case> cases = {
        {"changed ciphertext", flipped},
        {"not an object", "plain"},
        {"missing iv", {{"data", record.at("data")}}},
        {"iv as text", {{"iv", "x"}, {"data", record.at("data")}}},
        {"short iv", {{"iv", byteArray({1, 2})}, {"data", record.at("data")}}},
    };
    for (const auto& c : cases) {
      co_await table.set("import:v:queue", c.stored);
      EXPECT_FALSE(co_await store.get("queue")) << c.name;
    }

    co_await table.set("import:v:queue", record);
    // A new store proves the restored record still opens.
    EXPECT_EQ(co_await ImportStore(table).get("queue"), kQueue);
    // 32 bytes pass usableKey, so this key is kept, but it opens nothing sealed under the old one.
    co_await table.set("import:key", byteArray(Bytes(32, 9)));  // another key
    EXPECT_FALSE(co_await ImportStore(table).get("queue"));
  });
}

TEST_F(ImportStoreTest, AnUnusableKeyIsReplacedSoImportsCanBeQueuedAgain) {
  runOnLoop([&]() -> Task<void> {
    Database table = co_await open();
    // A text value is an unusable key, so the first set replaces it.
    co_await table.set("import:key", "not a key");
    ImportStore store(table);
    co_await store.set("queue", kQueue);
    EXPECT_EQ(co_await store.get("queue"), kQueue);
    const auto key = co_await table.get("import:key");
    VELNA_CO_ASSERT(key && key->is_binary());
  });
}

TEST_F(ImportStoreTest, DestroyingTheDatabaseDiscardsQueuedImports) {
  runOnLoop([&]() -> Task<void> {
    {
      Database table = co_await open();
      co_await ImportStore(table).set("queue", kQueue);
    }
    co_await Database::destroy(folder.path(), "velna-u", worker.executor());
    Database table = co_await open();
    // The new database has no import key and no record, so nothing reads back.
    EXPECT_FALSE(co_await ImportStore(table).get("queue"));
  });
}

}  // namespace
}  // namespace velna::core
