// The program's side of bench/realtime_latency: signs in, connects with the
// core's realtime connection, prints "ready", then takes `count` stamped
// `message.new` events and prints the median and 99th percentile of the
// time from the devserver's emit to the event's handler, in microseconds.
//   bench_realtime_latency ORIGIN EMAIL PASSWORD COUNT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/api/relay_transport.h"
#include "core/realtime/realtime_connection.h"
#include "core/runtime/deferred.h"
#include "core/runtime/event_loop.h"

using namespace velna::core;

namespace {

// The devserver stamps events with Node's hrtime, which reads the same
// monotonic clock as steady_clock on Linux.
long long nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double percentile(std::vector<long long> values, double share) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return static_cast<double>(values[index]) / 1000.0;
}

Task<void> measure(EventLoop& loop, std::string origin, std::string email, std::string password, std::size_t count) {
  auto api = std::make_shared<ApiClient>(origin, TokenSource{}, std::make_shared<RelayTransport>());
  const Answer signedIn = co_await api->passwordLogin(email, password, "native");
  const RealtimeSession session{signedIn->at("user").at("id").get<std::string>(),
                                [token = signedIn->at("token").get<std::string>()] { return std::optional(token); },
                                {}};
  std::vector<long long> latencies;
  latencies.reserve(count);
  Signal done;
  RealtimeHooks hooks;
  hooks.connectionChanged = [](ConnectionState state) {
    if (state != ConnectionState::Online) return;
    std::printf("ready\n");
    std::fflush(stdout);
  };
  hooks.messageNew = [&](const Json& message) {
    const auto stamp = message.find("sent_ns");
    if (stamp == message.end() || !stamp->is_string()) return;
    latencies.push_back(nowNanoseconds() - std::stoll(stamp->get<std::string>()));
    if (latencies.size() == count) done.resolve({});
  };
  RealtimeConnection connection(origin, session, api, hooks);
  connection.start();
  co_await done;
  std::printf("median_us=%.1f p99_us=%.1f events=%zu\n", percentile(latencies, 0.5), percentile(latencies, 0.99),
              latencies.size());
  co_await connection.stopped();
  loop.stop();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_realtime_latency ORIGIN EMAIL PASSWORD COUNT\n");
    return 2;
  }
  EventLoop loop;
  int status = 0;
  loop.post([&] {
    spawn(measure(loop, argv[1], argv[2], argv[3], std::strtoul(argv[4], nullptr, 10)),
          [&](std::exception_ptr error) {
            try {
              std::rethrow_exception(error);
            } catch (const std::exception& failure) {
              std::fprintf(stderr, "bench_realtime_latency: %s\n", failure.what());
            }
            status = 1;
            loop.stop();
          });
  });
  loop.run();
  return status;
}
