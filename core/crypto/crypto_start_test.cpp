// The module before and after initCrypto. A binary of its own, so that no
// other test has started the module first.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/crypto/account.h"
#include "core/crypto/group_session.h"
#include "core/crypto/inbound_group_session.h"
#include "core/crypto/verify_signature.h"

namespace velna::core {
namespace {

const Bytes kPickleKey(32, 7);

std::string outcomeOf(const std::function<std::string()>& operation) {
  try {
    return operation();
  } catch (const CryptoModuleError& error) {
    return std::string("error: ") + error.what();
  }
}

TEST(CryptoModule, RefusesEveryConstructorBeforeStart) {
  const std::string notStarted = "error: " + std::string(crypto_text::kNotInitialised);
  EXPECT_EQ(outcomeOf([] { Account::create(); return "made"; }), notStarted);
  EXPECT_EQ(outcomeOf([] { GroupSession::unpickle("x", kPickleKey); return "made"; }), notStarted);
  EXPECT_EQ(outcomeOf([] { InboundGroupSession::importKey("x"); return "made"; }), notStarted);
  EXPECT_EQ(outcomeOf([] { return verifySignature("a", "b", "c") ? "true" : "false"; }), notStarted);
  initCrypto();
  initCrypto();  // a second start does nothing
  EXPECT_EQ(outcomeOf([] { Account::create(); return "made"; }), "made");
}

}  // namespace
}  // namespace velna::core
