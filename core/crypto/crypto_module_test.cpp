// The module's own rules around libolm, as one table of cases. Each case
// runs an operation and describes its outcome in one line.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/crypto/account.h"
#include "core/crypto/group_session.h"
#include "core/crypto/inbound_group_session.h"
#include "core/crypto/testing/crypto_outcome.h"
#include "core/crypto/verify_signature.h"

namespace velna::core {
namespace {

// Any 32 bytes serve as a pickle key here. The 31-byte copy draws the size error from both pickle
// and unpickle.
const Bytes kPickleKey(32, 7);
const Bytes kShortPickleKey(31, 7);

using testing::cryptoOutcome;

// Booleans become text, so every case compares a single string outcome.
std::string show(bool value) { return value ? "true" : "false"; }

// A pre-key message from a fresh account to `receiver`'s first one-time key.
struct PreKey {
  std::string senderKey;
  OlmMessage message;
};
// Generates one one-time key first so that front() exists. The outbound session has received
// nothing, so what it encrypts is a pre-key message.
PreKey preKeyTo(Account& receiver, std::string_view plaintext) {
  receiver.generateOneTimeKeys(1);
  Account sender = Account::create();
  Session session =
      sender.createOutboundSession(receiver.identityKeys().curve25519, receiver.oneTimeKeys().front().second);
  return {sender.identityKeys().curve25519, session.encrypt(plaintext)};
}

// A Megolm message sent at index 1, so that index 0 lies below a session
// made from the key at index 1.
struct GroupFixture {
  GroupSession outbound = GroupSession::create();
  std::string first = outbound.encrypt("{\"n\":0}");
  // Declaration order matters. The key is taken after one encryption, so it starts at index 1: it
  // can open second but not first.
  std::string keyAtOne = outbound.sessionKey();
  std::string second = outbound.encrypt("{\"n\":1}");
};

// One table row: a label shown on failure, an operation returning its result as text, and the text
// expected from cryptoOutcome. Expected texts starting "error: " carry a thrown error's message.
struct Case {
  const char* name;
  std::function<std::string()> operation;
  std::string expected;
};

TEST(CryptoModule, EdgeCases) {
  // Constructors refuse to run before the module starts, so the table needs initCrypto first.
  initCrypto();
  const std::vector<Case> cases = {
      {"a 31-byte pickle key is refused by pickle",
       [] { return Account::create().pickle(kShortPickleKey); }, "error: pickle key must be 32 bytes"},
      {"a 31-byte pickle key is refused by unpickle",
       [] { InboundGroupSession::unpickle("not read", kShortPickleKey); return "opened"; },
       "error: pickle key must be 32 bytes"},
      {"a pickle opens with its key and keeps the identity",
       [] {
         Account account = Account::create();
         // Equal ed25519 keys show that the pickle round trip kept the account's identity.
         const auto reopened = Account::unpickle(account.pickle(kPickleKey), kPickleKey).identityKeys();
         return show(reopened.ed25519 == account.identityKeys().ed25519);
       },
       "true"},
      {"a pickle under another key does not open",
       [] {
         // Pickled under one key and opened under another. libolm's fault name follows the fixed
         // context.
         Account::unpickle(Account::create().pickle(Bytes(32, 1)), kPickleKey);
         return "opened";
       },
       "error: could not unpickle account: BAD_ACCOUNT_KEY"},
      {"exportAt below the first known index yields nothing",
       [] {
         GroupFixture group;
         auto inbound = InboundGroupSession::create(group.keyAtOne);
         // keyAtOne begins at index 1, so index 0 has nothing to export.
         return show(inbound.exportAt(0).has_value());
       },
       "false"},
      {"exportAt the first known index imports at that index",
       [] {
         GroupFixture group;
         auto inbound = InboundGroupSession::create(group.keyAtOne);
         // Exports and imports at index 1. The import still starts at 1 and opens the message sent
         // at that index.
         auto imported = InboundGroupSession::importKey(*inbound.exportAt(inbound.firstKnownIndex()));
         return std::to_string(imported.firstKnownIndex()) + " " + imported.decrypt(group.second).plaintext;
       },
       "1 {\"n\":1}"},
      {"a session from sessionKey decrypts the next message at the index before it",
       [] {
         GroupSession outbound = GroupSession::create();
         // One message goes out first, so the session key taken next starts at index 1.
         outbound.encrypt("{}");
         auto inbound = InboundGroupSession::create(outbound.sessionKey());
         // Read before encrypting: the next message is sent at this index, 1 here, and decrypt
         // reports the same index.
         const std::uint32_t before = outbound.messageIndex();
         const DecryptedGroup opened = inbound.decrypt(outbound.encrypt("{\"hello\":true}"));
         return opened.plaintext + " " + show(opened.messageIndex == before) + " " + show(before == 1);
       },
       "{\"hello\":true} true true"},
      {"a message below the first known index does not decrypt",
       [] {
         GroupFixture group;
         // first was sent at index 0, below this session's start at 1.
         return InboundGroupSession::create(group.keyAtOne).decrypt(group.first).plaintext;
       },
       "error: could not decrypt: UNKNOWN_MESSAGE_INDEX"},
      {"a group message that does not parse",
       [] { return InboundGroupSession::create(GroupSession::create().sessionKey()).decrypt("!!").plaintext; },
       "error: invalid group message: BAD_MESSAGE_VERSION"},
      {"a session key that does not parse", [] { InboundGroupSession::create("AAAA"); return "made"; },
       "error: invalid session key: BAD_SESSION_KEY"},
      {"a group plaintext that is not UTF-8",
       [] {
         GroupSession outbound = GroupSession::create();
         auto inbound = InboundGroupSession::create(outbound.sessionKey());
         // The outbound side encrypts these bytes anyway; the UTF-8 check fails only on decrypt.
         return inbound.decrypt(outbound.encrypt("\xff\xfe")).plaintext;
       },
       "error: plaintext is not valid UTF-8"},
      {"inbound creation from a type 1 record",
       [] {
         Account account = Account::create();
         // A type 1 message draws the pre-key error, not a parse error of its body.
         account.createInboundSession(account.identityKeys().curve25519, OlmMessage{kNormalMessage, "AwogAA"});
         return "made";
       },
       "error: expected a pre-key message (type 0)"},
      {"inbound creation gives the plaintext and uses up the one-time key",
       [] {
         Account receiver = Account::create();
         const PreKey preKey = preKeyTo(receiver, "{\"hi\":1}");
         // The receiver held a single one-time key; creation uses it up, so the list size becomes
         // 0.
         InboundCreation created = receiver.createInboundSession(preKey.senderKey, preKey.message);
         Session session = created.takeSession();
         // matchesPreKey confirms that the taken session is the one this pre-key message opens.
         return created.plaintext + " " + std::to_string(receiver.oneTimeKeys().size()) + " " +
                show(session.matchesPreKey(preKey.senderKey, preKey.message));
       },
       "{\"hi\":1} 0 true"},
      {"the new session is taken once",
       [] {
         Account receiver = Account::create();
         const PreKey preKey = preKeyTo(receiver, "{}");
         // Creation from the body alone succeeds; the error comes from the second takeSession.
         InboundCreation created = receiver.createInboundSession(preKey.senderKey, preKey.message.body);
         created.takeSession();
         // The second take raises, so the return below is never reached.
         created.takeSession();
         return "taken twice";
       },
       "error: session already taken"},
      {"an Olm plaintext that is not UTF-8",
       [] {
         Account receiver = Account::create();
         // \xc3 opens a two-byte UTF-8 sequence that never completes, so creation fails on the
         // plaintext check.
         const PreKey preKey = preKeyTo(receiver, "\xc3");
         receiver.createInboundSession(preKey.senderKey, preKey.message);
         return "opened";
       },
       "error: plaintext is not valid UTF-8"},
      {"a pre-key body that does not parse",
       [] {
         Account account = Account::create();
         // libolm cannot read this body as a pre-key message, and its fault name follows the fixed
         // context.
         account.createInboundSession(account.identityKeys().curve25519, "AAAA");
         return "made";
       },
       "error: invalid pre-key message: BAD_MESSAGE_FORMAT"},
      {"a session decrypts only types 0 and 1",
       [] {
         Account receiver = Account::create();
         const PreKey preKey = preKeyTo(receiver, "{}");
         // Type 2 is refused by the module's own check, so no libolm fault is appended.
         return receiver.createInboundSession(preKey.senderKey, preKey.message).takeSession().decrypt({2, "AAAA"});
       },
       "error: message type must be 0 or 1"},
      {"a normal message that does not parse",
       [] {
         Account receiver = Account::create();
         const PreKey preKey = preKeyTo(receiver, "{}");
         // A type 1 body that does not parse carries libolm's fault name.
         return receiver.createInboundSession(preKey.senderKey, preKey.message).takeSession().decrypt({1, "%%"});
       },
       "error: invalid message: BAD_MESSAGE_FORMAT"},
      {"a curve25519 key of 30 bytes",
       [] {
         // 40 unpadded base64 characters decode to 40 × 6 / 8 = 30 bytes, two short of a
         // curve25519 key. 43 characters would give 32.
         Account::create().createOutboundSession(std::string(40, 'A'), std::string(43, 'A'));
         return "made";
       },
       "error: invalid curve25519 key: 30 bytes instead of 32"},
      {"a curve25519 key that is not base64",
       [] {
         Account account = Account::create();
         // The one-time key "*" is not base64, so session creation raises before
         // hasReceivedMessage runs.
         return show(Account::create().createOutboundSession(account.identityKeys().curve25519, "*").hasReceivedMessage());
       },
       "error: invalid curve25519 key: not unpadded base64"},
      {"verifySignature with a key that is not base64", [] { return show(verifySignature("*", "m", "AAAA")); },
       "false"},
      {"verifySignature of a real signature, then of another message",
       [] {
         Account account = Account::create();
         const std::string signature = account.sign("velna");
         const std::string key = account.identityKeys().ed25519;
         // Changing one letter of the message makes the same signature fail.
         return show(verifySignature(key, "velna", signature)) + " " + show(verifySignature(key, "velnb", signature));
       },
       "true false"},
      {"key lists are sorted and emptied by markKeysAsPublished",
       [] {
         Account account = Account::create();
         // Twelve keys, within the maximum of 50 checked below.
         account.generateOneTimeKeys(12);
         account.generateFallbackKey();
         const KeyList keys = account.oneTimeKeys();
         // Pairs compare by their first element first, so sorted means ordered by that element.
         const bool sorted = std::is_sorted(keys.begin(), keys.end());
         const std::string counts = std::to_string(keys.size()) + " " + std::to_string(account.fallbackKey().size());
         // Publishing empties both lists, so each renders as an empty JSON object.
         account.markKeysAsPublished();
         return show(sorted) + " " + counts + " " + keyListJson(account.oneTimeKeys()) +
                keyListJson(account.fallbackKey());
       },
       "true 12 1 {}{}"},
      {"forgetFallbackKey is true only with a previous key",
       [] {
         Account account = Account::create();
         account.generateFallbackKey();
         // With a single fallback key there is no previous one, so forgetting reports false.
         const bool withOne = account.forgetFallbackKey();
         account.generateFallbackKey();
         // After the second generate there is a previous key to drop. The third forget finds none
         // again.
         const bool withTwo = account.forgetFallbackKey();
         return show(withOne) + " " + show(withTwo) + " " + show(account.forgetFallbackKey());
       },
       "false true false"},
      {"maxOneTimeKeys", [] { return std::to_string(Account::create().maxOneTimeKeys()); }, "50"},
      {"a released Account",
       [] {
         Account account = Account::create();
         account.free();
         account.free();  // a second free does nothing
         // Any use after free raises the type's name followed by the kFreed text.
         return account.sign("m");
       },
       "error: Account has been freed"},
      {"a released Session",
       [] {
         Account receiver = Account::create();
         const PreKey preKey = preKeyTo(receiver, "{}");
         Session session = receiver.createInboundSession(preKey.senderKey, preKey.message).takeSession();
         session.free();
         return session.sessionId();
       },
       "error: Session has been freed"},
      {"a released GroupSession",
       [] {
         GroupSession session = GroupSession::create();
         session.free();
         return std::to_string(session.messageIndex());
       },
       "error: GroupSession has been freed"},
      {"a released InboundGroupSession",
       [] {
         auto session = InboundGroupSession::create(GroupSession::create().sessionKey());
         session.free();
         return session.pickle(kPickleKey);
       },
       "error: InboundGroupSession has been freed"},
  };
  // EXPECT_EQ does not stop the test, so every row is checked even after a failure, each tagged
  // with its name.
  for (const Case& c : cases) EXPECT_EQ(cryptoOutcome(c.operation), c.expected) << c.name;
}

}  // namespace
}  // namespace velna::core
