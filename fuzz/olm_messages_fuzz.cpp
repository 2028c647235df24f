// Feeds arbitrary text to every module operation that reads what another
// device or the service sent: Olm bodies of both types, pre-key messages for
// a new inbound session, Megolm messages, session keys in both forms and
// pickles. Each must refuse with the module's error, never crash.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/crypto/account.h"
#include "core/crypto/group_session.h"
#include "core/crypto/inbound_group_session.h"

namespace {

using namespace velna::core;

const Bytes kPickleKey(32, 0x5a);

// Objects made once: failed operations leave them unchanged.
struct Fixture {
  Account account = (initCrypto(), Account::create());
  Account peer = Account::create();
  Session session = [this] {
    account.generateOneTimeKeys(1);
    return peer.createOutboundSession(account.identityKeys().curve25519, account.oneTimeKeys().front().second);
  }();
  GroupSession outbound = GroupSession::create();
  InboundGroupSession inbound = InboundGroupSession::create(outbound.sessionKey());
  std::string peerKey = peer.identityKeys().curve25519;
};

void refused(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const CryptoModuleError&) {
    // the expected answer to most inputs
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  const std::string input(reinterpret_cast<const char*>(data), size);
  refused([&] { fixture.session.decrypt({kPreKeyMessage, input}); });
  refused([&] { fixture.session.decrypt({kNormalMessage, input}); });
  refused([&] { fixture.session.matchesPreKey(fixture.peerKey, input); });
  refused([&] { fixture.account.createInboundSession(fixture.peerKey, input); });
  refused([&] { fixture.account.createInboundSession(input, input); });
  refused([&] { fixture.inbound.decrypt(input); });
  refused([&] { InboundGroupSession::create(input); });
  refused([&] { InboundGroupSession::importKey(input); });
  refused([&] { Account::unpickle(input, kPickleKey); });
  refused([&] { Session::unpickle(input, kPickleKey); });
  refused([&] { InboundGroupSession::unpickle(input, kPickleKey); });
  return 0;
}
