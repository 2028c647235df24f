// Chat group keys through ChatCrypto against the same libolm work done
// directly, in the same run. A scripted in-process service stands in for the
// network, so what is measured is the layer itself: the lock, the store
// (SQLite on its worker thread), pickling, the checks and the JSON.
//
//   RoundTrip:   one message encrypted and decrypted (ChatCrypto) against
//                Megolm encrypt + decrypt of the same payload (raw libolm).
//   Share100:    a new session shared with 100 devices (one claim, 100 Olm
//                sessions, one sendToDevice) against creating 100 Olm
//                sessions and encrypting the same key message with each.
//   Mailbox1000: a mailbox of 1000 room keys read and imported against
//                decrypting the same 1000 Olm messages directly.
//
//   bench_chat_crypto [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <olm/olm.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/api/transport.h"
#include "core/crypto/chat_crypto.h"
#include "core/crypto/signed_key.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/store/worker_thread.h"

namespace {

using namespace velna::core;
using Json = nlohmann::json;
using testing::runOnLoop;

// The user id the fixture's device runs as; every scripted peer device belongs to kPeerUser
// instead, so a chat of both ids has 100 foreign devices in Share100.
constexpr const char* kMe = "me";
constexpr const char* kPeerUser = "peer";

// Repeats a 24-character sentence and cuts it to exactly size bytes: for 200, nine copies make 216
// characters, cut to 200; size 0 gives an empty string.
std::string payload(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "See you at the station. ";
  return text.substr(0, size);
}

// A peer device of the scripted service: its account, record and a signed
// one-time key to hand out.
struct Peer {
  // Each peer generates one one-time key and signs it; the claim answer hands out that same key on
  // every call, and record matches what the device list returns.
  Account account = Account::create();
  Json record;
  std::string signedKey;
  explicit Peer(const std::string& id) {
    account.generateOneTimeKeys(1);
    const IdentityKeys keys = account.identityKeys();
    record = {{"id", id}, {"user_id", kPeerUser}, {"curve25519", keys.curve25519}, {"ed25519", keys.ed25519}};
    signedKey = signedKeyText(account, account.oneTimeKeys().front().second);
  }
};

// Answers the calls ChatCrypto makes; keeps what this device registered and
// serves a prepared mailbox.
class ScriptedService final : public Transport {
 public:
  // The peers vector is owned by the benchmark and must outlive the service; it is read on every
  // device list and claim request.
  std::vector<Peer>* peers = nullptr;
  Json registered;
  Json mailbox = Json::array();

  Task<TransportResponse> fetch(TransportRequest request) override {
    co_return respond(request);
  }

 private:
  static TransportResponse answer(int status, std::string body) {
    TransportResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
  }
  // The suffix checks run in order and the first match answers: "/api/devices" and
  // "/users/me/devices" must come before the plain "/devices" test, which both also end with.
  TransportResponse respond(const TransportRequest& request) {
    const std::string& url = request.url;
    if (url.ends_with("/api/devices/me")) return answer(200, R"({"device":null})");
    if (url.ends_with("/api/devices")) {
      // The registration body is kept so the own-device list can report this device's keys and
      // writeMail can encrypt to its uploaded one-time key.
      registered = Json::parse(*request.body);
      registered["id"] = "this-device";
      return answer(200, R"({"id":"this-device"})");
    }
    if (url.ends_with("/signing")) return answer(200, R"({"key":null,"signatures":{}})");
    // Before registration, registered is empty and value() gives empty strings for both keys.
    if (url.ends_with("/users/me/devices")) {
      return answer(200, Json::array({{{"id", "this-device"},
                                       {"user_id", kMe},
                                       {"curve25519", registered.value("curve25519", "")},
                                       {"ed25519", registered.value("ed25519", "")}}})
                             .dump());
    }
    if (url.ends_with("/devices")) {
      Json list = Json::array();
      for (const Peer& peer : *peers) list.push_back(peer.record);
      return answer(200, list.dump());
    }
    if (url.ends_with("/api/keys/claim")) {
      Json claimed = Json::object();
      // Every peer's signed key is returned, keyed by device id, whatever devices the request
      // named.
      for (const Peer& peer : *peers) claimed[peer.record["id"].get<std::string>()] = {{"key", peer.signedKey}};
      return answer(200, claimed.dump());
    }
    if (url.find("/api/to-device") != std::string::npos && request.method == "GET") {
      // The after= value is the offset into the mailbox, 0 when absent; a page holds up to
      // kMailboxPage messages and next is after plus the page size, so once after reaches the
      // mailbox size the page is empty and next stops moving.
      const std::size_t after = url.find("after=") == std::string::npos ? 0 : std::stoul(url.substr(url.find("after=") + 6));
      Json page = Json::array();
      for (std::size_t i = after; i < mailbox.size() && page.size() < kMailboxPage; ++i) page.push_back(mailbox[i]);
      return answer(200, Json{{"messages", page}, {"next", after + page.size()}}.dump());
    }
    // Everything else, including the share's to-device POST, is accepted with an empty 204.
    return answer(204, "");
  }
};

// A fresh device: store, manager and group keys over the scripted service.
struct Fixture {
  // The folder is named by process id and cleared first, so successive fixtures in one run reuse
  // the same empty folder.
  std::filesystem::path folder;
  WorkerThread worker;
  std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
  // Every request goes to the scripted service with a fixed token; nothing leaves the process.
  ApiClient api{"http://service.test", [] { return std::optional<std::string>("token"); }, service};
  // Optional because the database can only be opened asynchronously in start().
  std::optional<Database> store;
  std::unique_ptr<CryptoManager> manager;
  std::unique_ptr<ChatCrypto> keys;

  explicit Fixture(std::vector<Peer>* peers) {
    service->peers = peers;
    folder = std::filesystem::temp_directory_path() / ("velna-chat-crypto-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  ~Fixture() { std::filesystem::remove_all(folder); }
  // Must run on the loop; the store opens on the worker's executor, the manager registers this
  // device through the service, and only then is ChatCrypto built over the manager.
  Task<void> start() {
    store.emplace(co_await Database::open(folder, "bench", worker.executor()));
    manager = std::make_unique<CryptoManager>(api, *store, kMe, PickleKeySource{});
    co_await manager->start("bench", "desktop");
    keys = std::make_unique<ChatCrypto>(*manager);
  }
  // Teardown runs in reverse of start: ChatCrypto is closed and released before the manager, and
  // the manager before the store it uses.
  Task<void> stop() {
    co_await keys->close();
    keys.reset();
    manager.reset();
    store.reset();
  }
};

// Chat JSON with the fixed id "bench-chat" and one member entry per user id, in the
// {"user":{"id":...}} shape.
Json chatWith(const std::vector<std::string>& members) {
  Json list = Json::array();
  for (const std::string& id : members) list.push_back({{"user", {{"id", id}}}});
  return {{"id", "bench-chat"}, {"members", list}};
}

// The chat holds only this user, so no key sharing with peers is involved; each iteration encrypts
// and then decrypts on the same device, with a new message id each time.
void RoundTripChatCrypto(benchmark::State& state) {
  initCrypto();
  std::vector<Peer> peers;
  Fixture fixture(&peers);
  const Json chat = chatWith({kMe});
  const Json content = {{"type", "text"}, {"body", payload(static_cast<std::size_t>(state.range(0)))}};
  runOnLoop([&]() -> Task<void> {
    co_await fixture.start();
    std::size_t id = 0;
    // Start and stop sit outside the timed loop; a failed decrypt marks the benchmark as errored
    // but the loop goes on.
    for (auto _ : state) {
      const Json envelope = co_await fixture.keys->encrypt(chat, content);
      const Json message = {{"id", std::to_string(++id)}, {"chat_id", "bench-chat"}, {"sender_id", kMe},
                            {"sender_device_id", "this-device"}, {"envelope", envelope}};
      const DecryptOutcome outcome = co_await fixture.keys->decrypt(message);
      if (outcome.kind != DecryptKind::Decrypted) state.SkipWithError("did not decrypt");
    }
    co_await fixture.stop();
  });
  state.SetItemsProcessed(state.iterations());
}

// The plaintext carries the chat id and content as JSON so its size is comparable to what the
// layer encrypts.
void RoundTripRawLibolm(benchmark::State& state) {
  initCrypto();
  const std::string plaintext =
      Json{{"chat_id", "bench-chat"}, {"content", {{"type", "text"}, {"body", payload(static_cast<std::size_t>(state.range(0)))}}}}
          .dump();
  GroupSession outbound = GroupSession::create();
  InboundGroupSession inbound = InboundGroupSession::create(outbound.sessionKey());
  for (auto _ : state) {
    // The same session replacement every 100 messages as the layer does.
    if (outbound.messageIndex() == kSessionMaxMessages) {
      outbound = GroupSession::create();
      inbound = InboundGroupSession::create(outbound.sessionKey());
    }
    // One encrypt and one decrypt per iteration on the same session pair.
    DecryptedGroup opened = inbound.decrypt(outbound.encrypt(plaintext));
    benchmark::DoNotOptimize(opened.plaintext.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// Ids run "peer-0", "peer-1" and so on; building accounts is costly, so callers do it before
// timing.
std::vector<Peer> makePeers(std::size_t count) {
  std::vector<Peer> peers;
  peers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) peers.emplace_back("peer-" + std::to_string(i));
  return peers;
}

// Only prepare() is timed: each iteration builds, starts and stops a fresh device with paused
// timing, so every prepare must share a new session with all 100 peer devices.
void Share100ChatCrypto(benchmark::State& state) {
  initCrypto();
  std::vector<Peer> peers = makePeers(100);
  const Json chat = chatWith({kMe, kPeerUser});
  for (auto _ : state) {
    state.PauseTiming();
    Fixture fixture(&peers);
    runOnLoop([&]() -> Task<void> {
      co_await fixture.start();
      state.ResumeTiming();
      co_await fixture.keys->prepare(chat);
      state.PauseTiming();
      co_await fixture.stop();
    });
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

// One group session is made up front; each iteration opens 100 new outbound Olm sessions from the
// peers' identity and signed one-time keys and encrypts the same room-key message with each.
void Share100RawOlm(benchmark::State& state) {
  initCrypto();
  std::vector<Peer> peers = makePeers(100);
  Account self = Account::create();
  const GroupSession group = GroupSession::create();
  const std::string body = Json{{"type", "m.room_key"}, {"chat_id", "bench-chat"}, {"session_id", group.sessionId()},
                                {"session_key", group.sessionKey()}}
                               .dump();
  for (auto _ : state) {
    for (const Peer& peer : peers) {
      Session session = self.createOutboundSession(peer.record["curve25519"].get<std::string>(),
                                                   parseSignedKey(peer.signedKey)->key);
      benchmark::DoNotOptimize(session.encrypt(body));
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

// 1000 room-key messages from one peer device to the fixture's device.
struct Mail {
  Json messages = Json::array();
  std::vector<OlmMessage> raw;
};

// All count messages come from one outbound session to the recipient's first one-time key, each
// carrying a new group session; chat ids cycle through 20 values, so 1000 messages name 20 chats.
Mail writeMail(Peer& sender, const Json& recipient, std::size_t count) {
  const std::string recipientKey = recipient.at("curve25519");
  const std::string oneTimeKey = parseSignedKey(recipient.at("one_time_keys").begin()->get<std::string>())->key;
  Session session = sender.account.createOutboundSession(recipientKey, oneTimeKey);
  Mail mail;
  for (std::size_t i = 0; i < count; ++i) {
    const GroupSession group = GroupSession::create();
    const Json body = {{"type", "m.room_key"},
                       {"chat_id", "chat-" + std::to_string(i % 20)},
                       {"session_id", group.sessionId()},
                       {"session_key", group.sessionKey()},
                       {"sender_user", kPeerUser},
                       {"sender_device", sender.record["id"]},
                       {"sender_ed25519", sender.record["ed25519"]},
                       {"recipient_device", "this-device"},
                       {"recipient_ed25519", recipient.at("ed25519")}};
    const OlmMessage message = session.encrypt(body.dump());
    mail.raw.push_back(message);
    // The to-device shape ChatCrypto reads: sender ids plus content with the sender's key, the Olm
    // message type and body.
    mail.messages.push_back({{"sender_user_id", kPeerUser},
                             {"sender_device_id", sender.record["id"]},
                             {"content", {{"sender_key", sender.record["curve25519"]}, {"type", message.type},
                                          {"body", message.body}}}});
  }
  return mail;
}

// The mail is written after start because it needs the keys this device registered; only
// processToDevice is timed, and it must report the 20 chats whose keys it imported.
void Mailbox1000ChatCrypto(benchmark::State& state) {
  initCrypto();
  std::vector<Peer> peers = makePeers(1);
  for (auto _ : state) {
    state.PauseTiming();
    Fixture fixture(&peers);
    runOnLoop([&]() -> Task<void> {
      co_await fixture.start();
      fixture.service->mailbox = writeMail(peers[0], fixture.service->registered, 1000).messages;
      state.ResumeTiming();
      const std::vector<std::string> chats = co_await fixture.keys->processToDevice();
      state.PauseTiming();
      if (chats.size() != 20) state.SkipWithError("keys were not imported");
      co_await fixture.stop();
    });
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

// A new account per iteration gives a fresh one-time key for the session; the loop starts at the
// second message because the first is passed to createInboundSession to open the session.
void Mailbox1000RawOlm(benchmark::State& state) {
  initCrypto();
  std::vector<Peer> peers = makePeers(1);
  for (auto _ : state) {
    state.PauseTiming();
    Account self = Account::create();
    self.generateOneTimeKeys(1);
    const IdentityKeys keys = self.identityKeys();
    const Json recipient = {{"curve25519", keys.curve25519},
                            {"ed25519", keys.ed25519},
                            {"one_time_keys", {{"k", signedKeyText(self, self.oneTimeKeys().front().second)}}}};
    const Mail mail = writeMail(peers[0], recipient, 1000);
    state.ResumeTiming();
    const std::string peerKey = peers[0].record["curve25519"];
    InboundCreation created = self.createInboundSession(peerKey, mail.raw.front());
    Session session = created.takeSession();
    for (std::size_t i = 1; i < mail.raw.size(); ++i) benchmark::DoNotOptimize(session.decrypt(mail.raw[i]));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

// Round trips run at 200- and 4000-byte payloads; the ChatCrypto share and both mailbox benchmarks
// use fixed iteration counts because each iteration rebuilds a device or its mail.
BENCHMARK(RoundTripRawLibolm)->Arg(200)->Arg(4000);
BENCHMARK(RoundTripChatCrypto)->Arg(200)->Arg(4000);
BENCHMARK(Share100RawOlm)->Unit(benchmark::kMillisecond);
BENCHMARK(Share100ChatCrypto)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Mailbox1000RawOlm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Mailbox1000ChatCrypto)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Supplies main(), which parses benchmark flags such as --benchmark_filter and runs the registered
// benchmarks.
BENCHMARK_MAIN();
