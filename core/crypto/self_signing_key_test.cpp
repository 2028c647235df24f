/*
 * Checks that an export imports to the same signing key, that device strings are built and signed
 * as expected, that a freed key raises, that malformed exports are refused, and that a local seal
 * opens only under its own pickle key.
 */
#include "core/crypto/self_signing_key.h"

#include <gtest/gtest.h>

#include "core/crypto/local_seal.h"
#include "core/crypto/verify_signature.h"

namespace velna::core {
namespace {

TEST(SelfSigningKey, ExportImportsToTheSameKeyAndSignsDeviceStrings) {
  initCrypto();
  SelfSigningKey key = SelfSigningKey::create();
  const SelfSigningKey copy = SelfSigningKey::importKey(key.exportKey());
  EXPECT_EQ(copy.publicKey(), key.publicKey());
  const nlohmann::json device = {{"id", "d1"}, {"ed25519", "E"}, {"curve25519", "C"}};
  EXPECT_EQ(deviceString("u1", "d1", "E", "C"), "velna.device.v1\nu1\nd1\nE\nC");
  // The signature comes from the imported copy but verifies under the original's public key, so
  // the import restored the same account.
  EXPECT_TRUE(verifySignature(key.publicKey(), "velna.device.v1\nu1\nd1\nE\nC", copy.signDevice("u1", device)));
  key.free();
  // Once freed, every call that reaches the account raises.
  EXPECT_THROW(key.publicKey(), CryptoModuleError);
}

TEST(SelfSigningKey, RefusesTextsThatAreNotExports) {
  initCrypto();
  for (const char* text : {"", "[]", R"({"pickle":"x"})", R"({"pickle":"x","key":"not base64"})",
                           R"({"pickle":1,"key":"AAAA"})", R"({"pickle":"x","key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})"}) {
    EXPECT_THROW(SelfSigningKey::importKey(text), CryptoModuleError) << text;
  }
}

TEST(LocalSeal, OpensOnlyUnderItsPickleKey) {
  const Bytes pickleKey(32, 3);
  const std::string sealed = sealLocal(pickleKey, {{"a", 1}});
  EXPECT_EQ(openLocal(pickleKey, sealed), nlohmann::json({{"a", 1}}));
  EXPECT_FALSE(openLocal(Bytes(32, 4), sealed).has_value());
  // Text that is Base64 but does not open, and text that is not Base64 at all, both give nothing
  // instead of raising.
  EXPECT_FALSE(openLocal(pickleKey, "AAAA").has_value());
  EXPECT_FALSE(openLocal(pickleKey, "not base64").has_value());
}

}  // namespace
}  // namespace velna::core
