// Catch-up of a receiver who was offline while encrypted messages arrived in
// chats whose conversations it had open (each holds a stored view). The
// client starts from the receiver's velna-cli folder, reopens every chat of
// its stored list, as the interface restores its open conversations, and the
// clock stops once every message is fetched, decrypted, merged and its
// view's local copy written. Reference in the same run: the same message
// pages fetched and parsed by libcurl. Prints `key=value` result lines.
//   bench_catch_up --data DIR --expect MESSAGES
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "bench/messaging/curl_reference.h"
#include "bench/messaging/timed_transport.h"
#include "core/runtime/timers.h"
#include "tools/cli/cli_account.h"
#include "tools/cli/running_client.h"

using namespace velna;
using namespace velna::bench;
using core::Json;
using core::Task;

namespace {

bool isMessagePage(const core::TransportRequest& request) {
  return request.method == "GET" && request.url.find("/messages?") != std::string::npos;
}

// Rows whose content is in hand: not waiting for a key, not failed.
std::size_t readableRows(const core::View& view) {
  std::size_t count = 0;
  for (const Json& row : view) {
    if (!row.contains("problem") && row.value("seq", 0) > 0) ++count;
  }
  return count;
}

rusage usageNow() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage;
}

double milliseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

struct Figures {
  double ms = 0;
  double openMs = 0;  // until the last view was merged
  double fetchMs = 0;
  double peakMib = 0;
  double cpuMs = 0;  // the process's user and system time, all threads
  std::size_t messages = 0;
  std::size_t chats = 0;
};

// The client lives and ends on the loop, as in velna-cli's commands.
Task<Figures> catchUp(std::filesystem::path folder, cli::CliAccount account, std::chrono::steady_clock::time_point began,
                      std::shared_ptr<TimedTransport> transport) {
  cli::RunningClient client(std::move(folder), std::move(account), transport);
  co_await client.start();
  core::MessengerClient& messenger = client.messenger();
  const std::vector<std::string> chats = messenger.getState()->chatOrder;
  if (chats.empty()) throw std::runtime_error("the receiver has no stored chat list");
  for (std::string chatId : chats) co_await messenger.openChat(std::move(chatId));
  Figures figures;
  figures.openMs = msSince(began);
  figures.chats = chats.size();
  // Stored views are written once the loop turn that changed them is over;
  // a timer lets those turns end before the copies are read back.
  co_await core::sleepFor(core::Milliseconds(1));
  const core::StateSnapshot state = messenger.getState();
  for (const std::string& chatId : chats) {
    const core::View& view = *state->messages.at(core::viewKey(chatId));
    // A chat without messages (the account's own direct chat) has nothing to keep.
    if (view.empty()) continue;
    const std::size_t readable = readableRows(view);
    if (readable != view.size()) throw std::runtime_error("a view holds rows that did not decrypt");
    // Reading the copy back queues behind its write on the store's thread.
    std::string key = "msgs:" + core::viewKey(chatId);
    const std::optional<core::Value> kept = co_await messenger.store().get(std::move(key));
    if (!kept || !kept->is_array() || kept->size() != view.size()) throw std::runtime_error("a view was not stored");
    figures.messages += readable;
  }
  figures.ms = msSince(began);
  const rusage usage = usageNow();
  figures.peakMib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  figures.cpuMs = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
  for (const TimedCall& call : transport->calls()) figures.fetchMs += call.ms;
  co_await client.finish();
  co_return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const auto began = std::chrono::steady_clock::now();
  if (argc != 5 || std::string(argv[1]) != "--data" || std::string(argv[3]) != "--expect") {
    std::fprintf(stderr, "usage: bench_catch_up --data DIR --expect MESSAGES\n");
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[2];
    const std::size_t expected = std::stoul(argv[4]);
    std::optional<cli::CliAccount> account = cli::readAccount(folder);
    if (!account) throw std::runtime_error("no velna-cli session in the folder");
    const std::string token = account->token;
    auto transport = std::make_shared<TimedTransport>(isMessagePage);
    Figures figures;
    cli::runOnLoop([&]() -> Task<int> {
      figures = co_await catchUp(folder, std::move(*account), began, transport);
      co_return 0;
    });
    // The client's previous session held one message per chat.
    if (figures.messages < expected) {
      throw std::runtime_error("caught up " + std::to_string(figures.messages) + " messages, expected " +
                               std::to_string(expected));
    }
    CurlReference reference(token);
    std::size_t bytes = 0;
    const auto referenceBegan = std::chrono::steady_clock::now();
    for (const TimedCall& call : transport->calls()) bytes += reference.get(call.request.url);
    const double referenceMs = msSince(referenceBegan);
    std::printf("catch_up velna ms=%.1f open_ms=%.1f fetch_ms=%.1f cpu_ms=%.1f peak_rss_mib=%.1f messages=%zu chats=%zu "
                "pages=%zu\n",
                figures.ms, figures.openMs, figures.fetchMs, figures.cpuMs, figures.peakMib, figures.messages, figures.chats,
                transport->calls().size());
    std::printf("catch_up ref-curl ms=%.1f kib=%.0f\n", referenceMs, static_cast<double>(bytes) / 1024.0);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_catch_up: %s\n", error.what());
    return 1;
  }
}
