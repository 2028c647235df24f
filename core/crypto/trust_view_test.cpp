// Which devices a user's signing state vouches for.
#include "core/crypto/trust_view.h"

#include <gtest/gtest.h>

#include "core/crypto/crypto_module.h"
#include "core/crypto/self_signing_key.h"

namespace velna::core {
namespace {

using Json = nlohmann::json;

// Each record gets identity keys from a freshly created account, so every device string differs.
Json deviceRecord(const std::string& id) {
  Account account = Account::create();
  const IdentityKeys keys = account.identityKeys();
  return {{"id", id}, {"curve25519", keys.curve25519}, {"ed25519", keys.ed25519}};
}

// Each device is one case: signed by the key, not signed, signed by another key, signed for
// another user id, and a signature that does not decode. With the key, only "signed" must pass.
TEST(TrustView, WithoutAKeyEveryDeviceWithAKeyOnlySignedOnes) {
  initCrypto();
  const SelfSigningKey key = SelfSigningKey::create();
  const SelfSigningKey stranger = SelfSigningKey::create();
  const Json devices = Json::array({deviceRecord("signed"), deviceRecord("unsigned"), deviceRecord("forged"),
                                    deviceRecord("other-user"), deviceRecord("garbled")});
  const Json signatures = {{"signed", key.signDevice("u", devices[0])},
                           {"forged", stranger.signDevice("u", devices[2])},
                           {"other-user", key.signDevice("v", devices[3])},
                           {"garbled", "!!"}};

  // A null key counts as no key, so all five devices are trusted despite the bad signatures.
  EXPECT_EQ(trustFromState("u", Json{{"key", nullptr}}, devices).trusted,
            (std::set<std::string>{"signed", "unsigned", "forged", "other-user", "garbled"}));
  const TrustView view = trustFromState("u", Json{{"key", key.publicKey()}, {"signatures", signatures}}, devices);
  EXPECT_EQ(view.key, key.publicKey());
  EXPECT_EQ(view.trusted, std::set<std::string>{"signed"});
  // With a key but without signatures, or with signatures that are not an object, no device is
  // trusted.
  EXPECT_TRUE(trustFromState("u", Json{{"key", key.publicKey()}}, devices).trusted.empty());
  EXPECT_TRUE(trustFromState("u", Json{{"key", key.publicKey()}, {"signatures", 3}}, devices).trusted.empty());
}

}  // namespace
}  // namespace velna::core
