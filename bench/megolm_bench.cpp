// Megolm encrypt + decrypt of one chat message through the crypto module
// against the same libolm calls made directly, on the same payloads in the
// same run: the ratio is what the module's layer costs (freed checks, input
// copies for libolm's in-place decoding, the UTF-8 check, result strings).
//
//   bench_megolm [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <olm/inbound_group_session.h>
#include <olm/olm.h>
#include <olm/outbound_group_session.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/crypto/group_session.h"
#include "core/crypto/inbound_group_session.h"
#include "core/primitives/random.h"

namespace {

using namespace velna::core;

// A chat envelope's plaintext of about `size` bytes.
std::string payload(std::size_t size) {
  std::string text = R"({"chat_id":"0f9b2c1e-7d3a-4e5b-8c6d-2a1b3c4d5e6f","content":{"type":"text","text":")";
  while (text.size() + 4 < size) text += "See you at the station. ";
  return text + "\"}}";
}

void ThroughModule(benchmark::State& state) {
  initCrypto();
  const std::string plaintext = payload(static_cast<std::size_t>(state.range(0)));
  GroupSession outbound = GroupSession::create();
  InboundGroupSession inbound = InboundGroupSession::create(outbound.sessionKey());
  for (auto _ : state) {
    DecryptedGroup opened = inbound.decrypt(outbound.encrypt(plaintext));
    benchmark::DoNotOptimize(opened.plaintext.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// libolm alone: fixed buffers, no checks beyond its own error values.
void RawLibolm(benchmark::State& state) {
  const std::string plaintext = payload(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> outboundMemory(olm_outbound_group_session_size());
  std::vector<std::uint8_t> inboundMemory(olm_inbound_group_session_size());
  OlmOutboundGroupSession* outbound = olm_outbound_group_session(outboundMemory.data());
  OlmInboundGroupSession* inbound = olm_inbound_group_session(inboundMemory.data());
  Bytes random = randomBytes(olm_init_outbound_group_session_random_length(outbound));
  olm_init_outbound_group_session(outbound, random.data(), random.size());
  std::vector<std::uint8_t> key(olm_outbound_group_session_key_length(outbound));
  key.resize(olm_outbound_group_session_key(outbound, key.data(), key.size()));
  if (olm_init_inbound_group_session(inbound, key.data(), key.size()) == olm_error()) state.SkipWithError("init");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(plaintext.data());
  // Room for the message index to grow by a few bytes of its varint.
  std::vector<std::uint8_t> message(olm_group_encrypt_message_length(outbound, plaintext.size()) + 16);
  std::vector<std::uint8_t> opened(plaintext.size() + 64);
  for (auto _ : state) {
    const std::size_t length = olm_group_encrypt(outbound, bytes, plaintext.size(), message.data(), message.size());
    if (length == olm_error()) state.SkipWithError(olm_outbound_group_session_last_error(outbound));
    std::uint32_t index = 0;
    const std::size_t size =
        olm_group_decrypt(inbound, message.data(), length, opened.data(), opened.size(), &index);
    if (size == olm_error()) state.SkipWithError(olm_inbound_group_session_last_error(inbound));
    benchmark::DoNotOptimize(opened.data());
  }
  olm_clear_outbound_group_session(outbound);
  olm_clear_inbound_group_session(inbound);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(RawLibolm)->Arg(200)->Arg(4000);
BENCHMARK(ThroughModule)->Arg(200)->Arg(4000);

}  // namespace

BENCHMARK_MAIN();
