// The module before and after initCrypto. A binary of its own, so that no
// other test has started the module first.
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

const Bytes kPickleKey(32, 7);

using testing::cryptoOutcome;

TEST(CryptoModule, RefusesEveryConstructorBeforeStart) {
  const std::string notStarted = "error: " + std::string(crypto_text::kNotInitialised);
  EXPECT_EQ(cryptoOutcome([] { Account::create(); return "made"; }), notStarted);
  EXPECT_EQ(cryptoOutcome([] { GroupSession::unpickle("x", kPickleKey); return "made"; }), notStarted);
  EXPECT_EQ(cryptoOutcome([] { InboundGroupSession::importKey("x"); return "made"; }), notStarted);
  EXPECT_EQ(cryptoOutcome([] { return verifySignature("a", "b", "c") ? "true" : "false"; }), notStarted);
  initCrypto();
  initCrypto();  // a second start does nothing
  EXPECT_EQ(cryptoOutcome([] { Account::create(); return "made"; }), "made");
}

}  // namespace
}  // namespace velna::core
