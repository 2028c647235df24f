/*
 * Checks the sealing rules against the format given in sealed_record.h. They cover which keys are
 * sealed, that local keys equal a direct HKDF call with the purpose label, the shape of a sealed
 * record, and that a record built by hand from the format opens. The last test changes one thing
 * at a time in a valid record and expects openRecord to give nothing every time, while
 * isSealedRecord still recognises a record whose mark is wrong.
 */
#include <gtest/gtest.h>

#include "core/primitives/aes_gcm.h"
#include "core/primitives/hkdf.h"
#include "core/store/sealed_record.h"

namespace velna::core {
namespace {

// A pickle key of the right size with all 32 bytes equal to fill; different fills give different
// keys.
Bytes pickle(std::uint8_t fill) { return Bytes(kPickleKeySize, fill); }
// Copies a view into owned bytes so the results of separate calls can be compared with EXPECT_EQ.
Bytes toBytes(ByteView view) { return {view.begin(), view.end()}; }

// The false cases sit next to sealed names: a prefix without its colon (msgs, draft), a longer or
// differently cased name (outbox2, Outbox, previews:x), a prefix not at the start (xmsgs:a), and
// the empty key.
TEST(SealedNamespace, SealsExactlyTheListedKeys) {
  const struct {
    const char* key;
    bool sealed;
  } cases[] = {
      {"msgs:chat1", true},       {"msgs:chat1#root", true}, {"transcript:c:m", true}, {"scheduled:x", true},
      {"upload:u1", true},        {"draft:chat1", true},     {"previews", true},       {"outbox", true},
      {"chat-list", false},       {"account", false},        {"device-id", false},     {"olm:x", false},
      {"in:x", false},            {"out:x", false},          {"seen:x", false},        {"import:key", false},
      {"import:v:queue", false},  {"pickle-key", false},     {"backup-keyring", false}, {"msgs", false},
      {"outbox2", false},         {"Outbox", false},         {"xmsgs:a", false},       {"", false},
      {"previews:x", false},      {"draft", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSealedKey(c.key), c.sealed) << c.key;
}

TEST(LocalKey, IsHkdfOfThePickleKeyWithThePurposeLabel) {
  const Bytes key = pickle(7);
  EXPECT_EQ(toBytes(deriveCacheKey(key).view()),
            toBytes(hkdfSha256(key, {}, asBytes("velna.local.cache.v1"), 32).view()));
  EXPECT_EQ(toBytes(deriveLocalKey(key, "spool").view()),
            toBytes(hkdfSha256(key, {}, asBytes("velna.local.spool.v1"), 32).view()));
  // Different pickle keys must give different cache keys.
  EXPECT_NE(toBytes(deriveCacheKey(key).view()), toBytes(deriveCacheKey(pickle(8)).view()));
  // Sizes one below and one above 32 are both refused.
  EXPECT_THROW(deriveCacheKey(Bytes(31, 1)), CryptoError);
  EXPECT_THROW(deriveCacheKey(Bytes(33, 1)), CryptoError);
}

TEST(SealedRecord, HasTheDescribedShapeAndOpens) {
  const auto key = deriveCacheKey(pickle(1));
  const Value value = {{"text", "hello"}, {"n", 2}};
  const Value record = sealRecord(key, "draft:chat1", value);
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record.size(), 3u);
  EXPECT_EQ(record.at("velna_sealed"), 1);
  EXPECT_EQ(record.at("iv").get_binary().size(), 12u);
  // GCM ciphertext is as long as the plaintext, followed by the 16-byte tag; this expects the
  // sealed text to be exactly value.dump().
  EXPECT_EQ(record.at("data").get_binary().size(), value.dump().size() + 16);
  EXPECT_TRUE(isSealedRecord(record));
  EXPECT_EQ(openRecord(key, "draft:chat1", record), value);
  // Reusing an IV under one AES-GCM key would break its security, so two seals of one value must
  // differ there.
  EXPECT_NE(sealRecord(key, "draft:chat1", value).at("iv"), record.at("iv"));  // a new nonce every time
}

TEST(SealedRecord, OpensARecordMadeByTheRuleAlone) {
  // Built step by step from the format, not through sealRecord.
  const auto key = deriveCacheKey(pickle(3));
  const Bytes iv(12, 0x42);
  const Value value = Value::array({"a", 1});
  // The additional data is spelled out by hand here, so a change to the binding rule in
  // additionalData makes this record stop opening.
  Value record = {{"velna_sealed", 1},
                  {"iv", byteArray(iv)},
                  {"data", byteArray(aesGcmSeal(key, iv, asBytes(value.dump()), asBytes("velna.cache\noutbox")))}};
  EXPECT_EQ(openRecord(key, "outbox", record), value);
}

TEST(SealedRecord, ReadsAsAbsentWhenAnythingIsOff) {
  const auto key = deriveCacheKey(pickle(1));
  const auto otherKey = deriveCacheKey(pickle(2));
  const Value record = sealRecord(key, "draft:a", "text");
  // A copy of the valid record with one field replaced and the rest as sealRecord made them.
  auto with = [&](const char* field, Value replacement) {
    Value changed = record;
    changed[field] = std::move(replacement);
    return changed;
  };
  // Flips the lowest bit of the first ciphertext byte, which must make the GCM tag check fail.
  Bytes flipped = record.at("data").get_binary();
  flipped[0] ^= 1;
  Value withoutIv = record;
  withoutIv.erase("iv");
  // Each case differs from the valid record in one respect only; openRecord must return nothing
  // for every one of them, and throwing would also fail the check.
  const struct {
    const char* name;
    const SecretBytes& key;
    const char* entryKey;
    Value stored;
  } cases[] = {
      {"moved to another key", key, "draft:b", record},
      {"another pickle key", otherKey, "draft:a", record},
      {"ciphertext changed", key, "draft:a", with("data", byteArray(flipped))},
      {"mark not 1", key, "draft:a", with("velna_sealed", 2)},
      {"mark not a number", key, "draft:a", with("velna_sealed", "1")},
      {"iv too short", key, "draft:a", with("iv", byteArray(Bytes(8, 0)))},
      {"iv as text", key, "draft:a", with("iv", "AAAAAAAAAAAAAAAA")},
      {"data as text", key, "draft:a", with("data", "x")},
      {"data shorter than a tag", key, "draft:a", with("data", byteArray(Bytes(4, 0)))},
      {"no iv", key, "draft:a", withoutIv},
      {"not a record", key, "draft:a", Value{{"text", "plain"}}},
  };
  for (const auto& c : cases) EXPECT_FALSE(openRecord(c.key, c.entryKey, c.stored)) << c.name;
  // A wrong mark still marks the value as sealed, so SealedStore neither returns it plain nor
  // reseals it; an array that merely contains the mark's text is not a record.
  EXPECT_TRUE(isSealedRecord(with("velna_sealed", 2)));
  EXPECT_FALSE(isSealedRecord(Value::array({"velna_sealed"})));
}

}  // namespace
}  // namespace velna::core
