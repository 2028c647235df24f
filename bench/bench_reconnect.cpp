// Reconnect after the service restarts, with 1,000 chats: the core's realtime
// connection is online and caught up, the devserver is stopped and started
// again on the same port and data, and each round times how long the client
// takes to be caught up again (the catch-up after the reconnect answered and
// handed to the hooks). Reference in the same run: the catch-up's HTTP call,
// GET /api/chats, made with libcurl on a new connection to the restarted
// server. Prints `key=value` result lines; per-round values go to stderr.
//   bench_reconnect [ROUNDS]
#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/realtime/delivery_acks.h"
#include "core/realtime/realtime_connection.h"
#include "core/runtime/blocking_call.h"
#include "core/runtime/event_loop.h"
#include "core/runtime/timers.h"

using namespace velna::core;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kChats = 1000;
const std::string kPassword = "velna-demo-pass";
const std::string kNative = "native";

// --- When the client connects ----------------------------------------------
//
// A reconnect attempt begins inside the socket client, after its backoff
// wait, with no signal of its own; its TCP connect() is the first sign. The
// bench's own connect() wraps the C library's to note when each connect to
// the service's port began. Threads of the bench's own (the probe, the
// reference calls) are left out.

std::atomic<int> watchedPort{0};
thread_local bool unrecorded = false;
std::mutex connectsMutex;
std::vector<Clock::time_point> clientConnects;

using ConnectCall = int (*)(int, const sockaddr*, socklen_t);

ConnectCall libcConnect() {
  static const auto call = reinterpret_cast<ConnectCall>(dlsym(RTLD_NEXT, "connect"));
  return call;
}

int portOf(const sockaddr* address) {
  if (address == nullptr) return 0;
  if (address->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  if (address->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  return 0;
}

std::optional<Clock::time_point> firstConnectAfter(Clock::time_point since) {
  const std::lock_guard lock(connectsMutex);
  const auto found =
      std::find_if(clientConnects.begin(), clientConnects.end(), [&](auto began) { return began > since; });
  if (found == clientConnects.end()) return std::nullopt;
  return *found;
}

std::optional<Clock::time_point> lastConnectBefore(Clock::time_point until) {
  const std::lock_guard lock(connectsMutex);
  const auto found =
      std::find_if(clientConnects.rbegin(), clientConnects.rend(), [&](auto began) { return began < until; });
  if (found == clientConnects.rend()) return std::nullopt;
  return *found;
}

}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  const auto began = Clock::now();
  if (!unrecorded && portOf(address) == watchedPort.load()) {
    const std::lock_guard lock(connectsMutex);
    clientConnects.push_back(began);
  }
  return libcConnect()(fd, address, length);
}

namespace {

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// --- The reference: the catch-up call through libcurl ---------------------

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

struct ReferenceCall {
  double ms;       // request sent to body read
  double parseMs;  // the body parsed as JSON afterwards, as the client does
  std::size_t bytes;
};

// GET /api/chats on a new connection.
ReferenceCall referenceChats(const std::string& origin, const std::string& token) {
  unrecorded = true;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("no curl handle");
  std::string body;
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
  const std::string url = origin + "/api/chats";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const auto began = Clock::now();
  const CURLcode code = curl_easy_perform(curl);
  const auto ended = Clock::now();
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK || status != 200) throw std::runtime_error("the reference call failed");
  const Json chats = Json::parse(body);
  const auto parsed = Clock::now();
  if (!chats.is_array() || chats.size() < kChats) throw std::runtime_error("the reference listed too few chats");
  return ReferenceCall{millisecondsBetween(began, ended), millisecondsBetween(ended, parsed), body.size()};
}

// --- Server restart with a probe for "accepting again" --------------------

bool serviceAccepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool accepted = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

struct Restart {
  Clock::time_point began;
  Clock::time_point accepting;  // the first accepted connect after a refusal
  double referenceFirstMs = 0;  // the reference call made at that moment
  Clock::time_point referenceFirstEnded;
};

// Stops and starts the devserver. A probe connects every 0.2 ms: once the old
// server has refused it, the next accepted connect is the new server up. The
// probe then makes the reference call, the first on the restarted server.
Restart restartServer(testing::Devserver& devserver, const std::string& origin, int port, const std::string& token) {
  Restart restart;
  restart.began = Clock::now();
  std::atomic<bool> abandoned{false};
  std::exception_ptr probeFailure;
  std::thread probe([&] {
    unrecorded = true;
    bool refused = false;
    while (!abandoned) {
      const bool accepted = serviceAccepts(port);
      if (accepted && refused) break;
      refused = refused || !accepted;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (abandoned) return;
    restart.accepting = Clock::now();
    try {
      restart.referenceFirstMs = referenceChats(origin, token).ms;
    } catch (...) {
      probeFailure = std::current_exception();
    }
    restart.referenceFirstEnded = Clock::now();
  });
  try {
    devserver.restart();
  } catch (...) {
    abandoned = true;
    probe.join();
    throw;
  }
  probe.join();
  if (probeFailure) std::rethrow_exception(probeFailure);
  return restart;
}

// --- The client ------------------------------------------------------------

// Passes requests on, counts the delivery acknowledgements answered and notes
// when the latest chat list call left and when its answer came back.
class WatchingTransport final : public Transport {
 public:
  int acksAnswered = 0;
  Clock::time_point chatsSent;
  Clock::time_point chatsAnswered;

  Task<TransportResponse> fetch(TransportRequest request) override {
    const bool ack = request.url.ends_with("/api/delivered");
    const bool chats = request.method == "GET" && request.url.ends_with("/api/chats");
    if (chats) chatsSent = Clock::now();
    TransportResponse response = co_await next_.fetch(std::move(request));
    if (chats) chatsAnswered = Clock::now();
    if (ack) ++acksAnswered;
    co_return response;
  }

 private:
  RelayTransport next_;
};

struct Observed {
  int catchUps = 0;
  Clock::time_point offline;
  Clock::time_point online;
  Clock::time_point caughtUp;
  std::size_t chatsListed = 0;
  std::size_t chatsWithMessage = 0;
};

Task<std::string> makeChat(ApiClient& api, const std::vector<std::string>& members) {
  Json body{{"member_ids", members}};
  const std::string method = "POST";
  const std::string path = "/test/chats";
  const Answer answer = co_await api.request(method, path, std::move(body));
  co_return answer->at("id").get<std::string>();
}

// 1,000 chats of the two demo users, each with one stored message from the
// other user, so the catch-up lists them with their newest message.
Task<void> seedChats(ApiClient& api, const std::string& reader, const std::string& sender) {
  const std::vector<std::string> members{reader, sender};
  Json chatIds = Json::array();
  for (std::size_t i = 0; i < kChats; ++i) {
    std::string id = co_await makeChat(api, members);
    chatIds.push_back(std::move(id));
  }
  const Json envelope{{"algorithm", "m.megolm.v1.aes-sha2"},
                      {"session_id", std::string(43, 'S')},
                      {"ciphertext", std::string(320, 'C')}};
  Json body{{"chat_ids", chatIds}, {"envelopes", Json::array({envelope})}, {"sender_id", sender}, {"count", kChats}};
  const std::string method = "POST";
  const std::string path = "/test/messages";
  co_await api.request(method, path, std::move(body));
}

Task<void> waitFor(const std::function<bool()>& condition) {
  while (!condition()) co_await sleepFor(std::chrono::milliseconds(2));
}

struct Account {
  std::string id;
  std::string token;
};

Task<Account> signIn(ApiClient& api, const std::string& email) {
  const Answer answer = co_await api.passwordLogin(email, kPassword, kNative);
  co_return Account{answer->at("user").at("id").get<std::string>(), answer->at("token").get<std::string>()};
}

struct Round {
  double reconnectMs;    // server accepting -> caught up
  double firstRetryMs;   // offline -> the first retry's connect
  double backoffWaitMs;  // server accepting -> the attempt's connect
  double attemptMs;      // the attempt's connect -> caught up
  double catchUpMs;      // online -> caught up
  double callMs;         // the client's GET /api/chats, sent -> answered
  double afterCallMs;    // its answer -> caught up (parse, marks, hooks)
  double referenceFirstMs;
  double referenceMs;
  double referenceParseMs;
  double referenceKib;
  double downMs;  // restart begun -> server accepting
  unsigned failedAttempts;
  bool alone;  // the reference's first call was over before the attempt began
};

Task<void> measure(EventLoop& loop, testing::Devserver& devserver, int rounds) {
  const std::string origin = devserver.origin();
  const int port = std::stoi(origin.substr(origin.rfind(':') + 1));
  ApiClient plain(origin, {}, std::make_shared<RelayTransport>());
  const std::string emailA = "demo-a@velna.test";
  const std::string emailB = "demo-b@velna.test";
  const Account reader = co_await signIn(plain, emailA);
  const Account sender = co_await signIn(plain, emailB);
  co_await seedChats(plain, reader.id, sender.id);
  std::fprintf(stderr, "reconnect: %zu chats seeded\n", kChats);

  Observed observed;
  RealtimeHooks hooks;
  hooks.connectionChanged = [&](ConnectionState state) {
    if (state == ConnectionState::Online) observed.online = Clock::now();
    if (state == ConnectionState::Offline) observed.offline = Clock::now();
  };
  hooks.showChatList = [&](const Json& chats) -> Task<void> {
    observed.chatsListed = chats.size();
    const auto withMessage = [](const Json& chat) {
      return chat.contains("last_message") && chat.at("last_message").is_object();
    };
    observed.chatsWithMessage = static_cast<std::size_t>(std::count_if(chats.begin(), chats.end(), withMessage));
    co_return;
  };
  // Called once the catch-up is done: the moment the client is caught up.
  hooks.runDueWorkflows = [&]() -> Task<void> {
    observed.caughtUp = Clock::now();
    ++observed.catchUps;
    co_return;
  };
  const auto transport = std::make_shared<WatchingTransport>();
  auto api = std::make_shared<ApiClient>(origin, [token = reader.token] { return std::optional(token); }, transport);
  const RealtimeSession session{reader.id, [token = reader.token] { return std::optional(token); }, {}};
  RealtimeConnection connection(origin, session, api, hooks);
  watchedPort = port;
  connection.start();
  const std::function<bool()> firstCatchUp = [&] { return observed.catchUps == 1; };
  co_await waitFor(firstCatchUp);
  if (observed.chatsListed < kChats || observed.chatsWithMessage < kChats) {
    throw std::runtime_error("the catch-up did not list every chat with its message");
  }
  // The first catch-up queued 1,000 delivery acknowledgements (sent 1.5 s
  // later); let them go before the server stops so no round carries them.
  const int batches = static_cast<int>((kChats + kAckBatchSize - 1) / kAckBatchSize);
  const std::function<bool()> acksGone = [&] { return transport->acksAnswered >= batches; };
  co_await waitFor(acksGone);

  std::vector<Round> results;
  // The client's timings count only from rounds where the reference's first
  // call was over before the client's attempt began: the single-threaded
  // server then answered each alone, and neither the client's call nor the
  // warm reference was the first on a cold server. The backoff figures are
  // the client's timers and count from every round.
  const int maxRounds = rounds * 4;
  int alone = 0;
  for (int round = 0; round < maxRounds && alone < rounds; ++round) {
    const unsigned failedBefore = connection.socket().failedAttempts();
    observed.chatsListed = observed.chatsWithMessage = 0;
    BlockingCall restartCall([](std::function<void()> work) { std::thread(std::move(work)).detach(); },
                             [&] { return restartServer(devserver, origin, port, reader.token); });
    const Restart restart = co_await restartCall;
    const std::function<bool()> caughtUpAgain = [&] { return observed.catchUps == round + 2; };
    co_await waitFor(caughtUpAgain);
    BlockingCall referenceCall([](std::function<void()> work) { std::thread(std::move(work)).detach(); },
                               [&] { return referenceChats(origin, reader.token); });
    const ReferenceCall reference = co_await referenceCall;
    // The client makes no HTTP calls while it is offline: the first connect
    // after going offline is the first retry, and the last one before coming
    // online began the attempt that succeeded.
    const auto firstRetry = firstConnectAfter(observed.offline);
    const auto attempt = lastConnectBefore(observed.online);
    if (!firstRetry || !attempt || observed.chatsListed < kChats || observed.chatsWithMessage < kChats) {
      throw std::runtime_error("the reconnect was not seen, or its catch-up missed chats");
    }
    const Round result{millisecondsBetween(restart.accepting, observed.caughtUp),
                       millisecondsBetween(observed.offline, *firstRetry),
                       std::max(0.0, millisecondsBetween(restart.accepting, *attempt)),
                       millisecondsBetween(*attempt, observed.caughtUp),
                       millisecondsBetween(observed.online, observed.caughtUp),
                       millisecondsBetween(transport->chatsSent, transport->chatsAnswered),
                       millisecondsBetween(transport->chatsAnswered, observed.caughtUp),
                       restart.referenceFirstMs,
                       reference.ms,
                       reference.parseMs,
                       static_cast<double>(reference.bytes) / 1024,
                       millisecondsBetween(restart.began, restart.accepting),
                       connection.socket().failedAttempts() - failedBefore,
                       restart.referenceFirstEnded < *attempt};
    alone += result.alone ? 1 : 0;
    std::fprintf(stderr,
                 "reconnect: round %d reconnect_ms=%.1f first_retry_ms=%.1f backoff_wait_ms=%.1f attempt_ms=%.1f "
                 "catch_up_ms=%.1f call_ms=%.1f after_call_ms=%.1f ref_first_ms=%.1f ref_ms=%.1f down_ms=%.1f "
                 "failed_attempts=%u%s\n",
                 round + 1, result.reconnectMs, result.firstRetryMs, result.backoffWaitMs, result.attemptMs,
                 result.catchUpMs, result.callMs, result.afterCallMs, result.referenceFirstMs, result.referenceMs,
                 result.downMs, result.failedAttempts,
                 result.alone ? "" : " (overlapped the reference: not counted)");
    results.push_back(result);
  }
  co_await connection.stopped();

  if (alone == 0) throw std::runtime_error("every round overlapped the reference");
  const auto medianOf = [&](double Round::* field, bool everyRound = false) {
    std::vector<double> values;
    for (const auto& result : results) {
      if (everyRound || result.alone) values.push_back(result.*field);
    }
    return median(values);
  };
  const double attemptMs = medianOf(&Round::attemptMs);
  const double catchUpMs = medianOf(&Round::catchUpMs);
  const double referenceMs = medianOf(&Round::referenceMs);
  std::printf("reconnect velna chats=%zu rounds=%d counted=%d reconnect_median_ms=%.1f "
              "reconnect_every_round_median_ms=%.1f attempt_median_ms=%.1f catch_up_median_ms=%.1f "
              "call_median_ms=%.1f after_call_median_ms=%.1f\n",
              kChats, static_cast<int>(results.size()), alone, medianOf(&Round::reconnectMs),
              medianOf(&Round::reconnectMs, true), attemptMs, catchUpMs, medianOf(&Round::callMs),
              medianOf(&Round::afterCallMs));
  std::printf("reconnect backoff first_retry_median_ms=%.1f wait_median_ms=%.1f down_median_ms=%.1f\n",
              medianOf(&Round::firstRetryMs, true), medianOf(&Round::backoffWaitMs, true),
              medianOf(&Round::downMs, true));
  std::printf("reconnect ref-curl median_ms=%.1f parse_median_ms=%.1f first_median_ms=%.1f body_kib=%.0f\n",
              referenceMs, medianOf(&Round::referenceParseMs), medianOf(&Round::referenceFirstMs),
              medianOf(&Round::referenceKib));
  const double parsedReferenceMs = referenceMs + medianOf(&Round::referenceParseMs);
  std::printf("reconnect ratio attempt/ref=%.2f catch_up/ref=%.2f attempt/ref_parsed=%.2f call/ref=%.2f\n",
              attemptMs / referenceMs, catchUpMs / referenceMs, attemptMs / parsedReferenceMs,
              medianOf(&Round::callMs) / referenceMs);
  std::fflush(stdout);
  loop.stop();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  if (argc > 2 || rounds < 1) {
    std::fprintf(stderr, "usage: bench_reconnect [ROUNDS]\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int status = 0;
  {
    testing::Devserver devserver({"--test-hooks"});
    EventLoop loop;
    loop.post([&] {
      spawn(measure(loop, devserver, rounds), [&](std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& failure) {
          std::fprintf(stderr, "bench_reconnect: %s\n", failure.what());
        }
        status = 1;
        loop.stop();
      });
    });
    loop.run();
  }
  curl_global_cleanup();
  return status;
}
