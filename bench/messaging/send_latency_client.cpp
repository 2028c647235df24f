// Send latency: from MessengerClient::send of a text into an open chat until
// it answers "sent" (the service confirmed the row and the view shows it),
// over loopback, against the same POST made by libcurl in the same run (a
// new client id each, the envelope the program sent last). Prints
// `key=value` result lines.
//   bench_send_latency --data SENDER_DIR --chat CHAT --count N
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/messaging/curl_reference.h"
#include "bench/messaging/timed_transport.h"
#include "core/chats/client_id.h"
#include "tools/cli/cli_account.h"
#include "tools/cli/running_client.h"

using namespace velna;
using namespace velna::bench;
using core::Json;
using core::Task;

namespace {

// Untimed sends first: the first shares the chat's key with the receiver.
constexpr std::size_t kWarmUp = 20;

bool isPost(const core::TransportRequest& request) {
  return request.method == "POST" && request.url.ends_with("/messages");
}

// The client lives and ends on the loop, as in velna-cli's commands.
Task<std::vector<double>> sendAll(std::filesystem::path folder, cli::CliAccount account,
                                  std::shared_ptr<TimedTransport> transport, std::string chatId, std::size_t count) {
  cli::RunningClient client(std::move(folder), std::move(account), std::move(transport));
  co_await client.start();
  core::MessengerClient& messenger = client.messenger();
  std::string opened = chatId;
  co_await messenger.openChat(std::move(opened));
  std::vector<double> times;
  for (std::size_t i = 0; i < kWarmUp + count; ++i) {
    std::string target = chatId;
    Json content{{"type", "text"}, {"body", "Latency probe " + std::to_string(i) + ": a short line of text."}};
    const core::SendOptions options;
    const auto began = std::chrono::steady_clock::now();
    const core::SendOutcome outcome = co_await messenger.send(std::move(target), std::move(content), options);
    const double ms = msSince(began);
    if (outcome != core::SendOutcome::Sent) {
      throw std::runtime_error("a send ended " + std::string(core::outcomeName(outcome)));
    }
    if (i >= kWarmUp) times.push_back(ms);
  }
  co_await client.finish();
  co_return times;
}

std::vector<double> referencePosts(const std::string& token, const TimedCall& sample, std::size_t count) {
  Json body = Json::parse(sample.request.body.value_or("{}"));
  CurlReference reference(token);
  std::vector<double> times;
  for (std::size_t i = 0; i < kWarmUp + count; ++i) {
    body["client_id"] = core::randomUuid();
    const std::string text = body.dump();
    const auto began = std::chrono::steady_clock::now();
    reference.post(sample.request.url, text);
    if (i >= kWarmUp) times.push_back(msSince(began));
  }
  return times;
}

void printRow(const char* name, const std::vector<double>& times) {
  std::printf("send_latency %s median_ms=%.3f p99_ms=%.3f n=%zu\n", name, quantile(times, 0.5), quantile(times, 0.99),
              times.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 || std::string(argv[1]) != "--data" || std::string(argv[3]) != "--chat" ||
      std::string(argv[5]) != "--count") {
    std::fprintf(stderr, "usage: bench_send_latency --data SENDER_DIR --chat CHAT --count N\n");
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[2];
    const std::string chatId = argv[4];
    const std::size_t count = std::stoul(argv[6]);
    std::optional<cli::CliAccount> account = cli::readAccount(folder);
    if (!account) throw std::runtime_error("no velna-cli session in the folder");
    const std::string token = account->token;
    auto transport = std::make_shared<TimedTransport>(isPost);
    std::vector<double> times;
    cli::runOnLoop([&]() -> Task<int> {
      std::vector<double> measured = co_await sendAll(folder, std::move(*account), transport, chatId, count);
      times = std::move(measured);
      co_return 0;
    });
    if (transport->calls().empty()) throw std::runtime_error("no message post was seen");
    std::vector<double> posts;
    for (std::size_t i = kWarmUp; i < transport->calls().size(); ++i) posts.push_back(transport->calls()[i].ms);
    const std::vector<double> reference = referencePosts(token, transport->calls().back(), count);
    printRow("velna", times);
    printRow("velna-post", posts);
    printRow("ref-curl", reference);
    std::printf("send_latency ratio median=%.2f p99=%.2f\n", quantile(times, 0.5) / quantile(reference, 0.5),
                quantile(times, 0.99) / quantile(reference, 0.99));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_send_latency: %s\n", error.what());
    return 1;
  }
}
