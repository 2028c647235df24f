// velna-seed: fills the local service (started with --test-hooks) with real
// encrypted conversations for benchmarks and figures. Two users signed in
// with velna-cli (the receiver first, so its device keys are on the service)
// share N group chats; the sender's device encrypts M text messages with the
// chats' Megolm sessions, shares the keys with the receiver's device as a
// send would, and stores them through the fill hook in batches.
//   velna-seed --from SENDER_DIR --to RECEIVER_DIR --chats N --messages M
// The chats are the N seeded chats of the pair with the lowest ids, made when
// fewer exist, so a later run adds to the same chats. Message i goes to chat
// i mod N. Prints the chat ids, one a line; progress goes to stderr.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/api/api_client.h"
#include "core/api/relay_transport.h"
#include "core/crypto/chat_crypto.h"
#include "core/crypto/crypto_manager.h"
#include "core/crypto/crypto_module.h"
#include "core/store/database.h"
#include "core/store/worker_thread.h"
#include "tools/cli/cli_account.h"
#include "tools/cli/running_client.h"

using namespace velna;
using core::Json;
using core::Task;

namespace {

constexpr std::string_view kUsage =
    "usage: velna-seed --from SENDER_DIR --to RECEIVER_DIR --chats N --messages M\n";
constexpr std::string_view kSeedTitle = "Seed chat";
// Envelopes per call of the fill hook: about 200 KiB of JSON.
constexpr std::size_t kBatch = 500;
constexpr std::size_t kMostChats = 100'000;
constexpr std::size_t kMostMessages = 1'000'000;

struct SeedOptions {
  std::filesystem::path from;
  std::filesystem::path to;
  std::size_t chats = 0;
  std::size_t messages = 0;
};

std::size_t countArgument(const std::string& text, std::size_t most) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > most) {
    throw std::invalid_argument("a count must be a whole number from 1 to " + std::to_string(most));
  }
  return value;
}

SeedOptions parseOptions(int argc, char** argv) {
  std::map<std::string, std::string> values;
  for (int i = 1; i + 1 < argc; i += 2) values[argv[i]] = argv[i + 1];
  if (argc % 2 == 0 || values.size() != 4 || !values.contains("--from") || !values.contains("--to") ||
      !values.contains("--chats") || !values.contains("--messages")) {
    throw std::invalid_argument("missing or unknown options");
  }
  return SeedOptions{values["--from"], values["--to"], countArgument(values["--chats"], kMostChats),
                     countArgument(values["--messages"], kMostMessages)};
}

cli::CliAccount accountIn(const std::filesystem::path& folder) {
  std::optional<cli::CliAccount> account = cli::readAccount(folder);
  if (!account) throw std::runtime_error(folder.string() + " holds no velna-cli session; run velna-cli sign-in");
  return std::move(*account);
}

std::string idOf(const Json& record) { return record.at("id").get<std::string>(); }

bool isSeedChatOf(const Json& chat, const std::string& a, const std::string& b) {
  if (!chat.is_object() || chat.value("title", Json()) != kSeedTitle || !chat.contains("members")) return false;
  std::vector<std::string> members;
  for (const Json& member : chat["members"]) members.push_back(member.at("user").at("id").get<std::string>());
  std::sort(members.begin(), members.end());
  std::vector<std::string> pair{a, b};
  std::sort(pair.begin(), pair.end());
  return members == pair;
}

// The chat records (with their members) of the first `count` seed chats.
Task<std::vector<Json>> seedChats(core::ApiClient& api, const std::string& sender, const std::string& receiver,
                                  std::size_t count) {
  std::vector<std::string> ids;
  const core::Answer listed = co_await api.chats();
  const Json list = listed && listed->is_object() && listed->contains("chats") ? (*listed)["chats"] : listed.value_or(Json());
  for (const Json& chat : list) {
    if (isSeedChatOf(chat, sender, receiver)) ids.push_back(idOf(chat));
  }
  for (std::size_t made = ids.size(); made < count; ++made) {
    Json body{{"member_ids", {sender, receiver}}, {"kind", "group"}, {"title", kSeedTitle}};
    const std::string method = "POST";
    const std::string path = "/test/chats";
    const core::Arg request = std::move(body);
    const core::Answer answer = co_await api.request(method, path, request);
    ids.push_back(idOf(*answer));
  }
  std::sort(ids.begin(), ids.end());
  ids.resize(count);
  std::vector<Json> chats;
  for (std::string id : ids) {
    const core::Answer answer = co_await api.chat(std::move(id));
    chats.push_back(answer->contains("chat") ? (*answer)["chat"] : *answer);
  }
  co_return chats;
}

// A text of a plausible length that differs per message.
Json contentFor(std::size_t number) {
  return Json{{"type", "text"},
              {"body", "Seeded message " + std::to_string(number) +
                           ": the quick brown fox jumps over the lazy dog, then naps in the sun."}};
}

Task<void> store(core::ApiClient& api, const std::string& chatId, const std::string& sender, const std::string& device,
                 Json envelopes) {
  const std::size_t count = envelopes.size();
  Json body{{"chat_ids", {chatId}},
            {"envelopes", std::move(envelopes)},
            {"sender_id", sender},
            {"sender_device_id", device},
            {"count", count}};
  const std::string method = "POST";
  const std::string path = "/test/messages";
  const core::Arg request = std::move(body);
  co_await api.request(method, path, request);
}

Task<core::SecretBytes> pickleKeyOf(std::shared_ptr<const cli::CliAccount> account) {
  co_return core::SecretBytes::copyOf(account->pickleKey.view());
}

Task<int> seed(const SeedOptions& options) {
  auto account = std::make_shared<const cli::CliAccount>(accountIn(options.from));
  const cli::CliAccount receiver = accountIn(options.to);
  if (receiver.server != account->server) throw std::runtime_error("the two sessions use different services");
  const std::string senderId = idOf(account->user);
  const std::string receiverId = idOf(receiver.user);
  if (senderId == receiverId) throw std::runtime_error("the sender and the receiver are the same user");

  core::ApiClient api(account->server, [account] { return std::optional<std::string>(account->token); },
                      std::make_shared<core::RelayTransport>());
  core::WorkerThread worker;
  const std::filesystem::path folder = options.from;
  core::Database database = co_await core::Database::open(folder, core::Database::nameFor(senderId), worker.executor());
  core::CryptoManager manager(api, std::move(database), senderId, [account] { return pickleKeyOf(account); });
  co_await manager.start("velna-cli", "desktop");
  if (!co_await manager.confirmDevice()) throw std::runtime_error("the sender's device is not confirmed");
  core::ChatCrypto crypto(manager);

  const std::vector<Json> chats = co_await seedChats(api, senderId, receiverId, options.chats);
  for (const Json& chat : chats) std::printf("%s\n", idOf(chat).c_str());
  std::fflush(stdout);

  std::size_t stored = 0;
  for (std::size_t c = 0; c < chats.size(); ++c) {
    Json batch = Json::array();
    for (std::size_t number = c; number < options.messages; number += chats.size()) {
      const Json content = contentFor(number);
      Json envelope = co_await crypto.encrypt(chats[c], content);
      batch.push_back(std::move(envelope));
      if (batch.size() < kBatch && number + chats.size() < options.messages) continue;
      stored += batch.size();
      const std::string chatId = idOf(chats[c]);
      Json full = std::exchange(batch, Json::array());
      co_await store(api, chatId, senderId, manager.deviceId(), std::move(full));
      std::fprintf(stderr, "velna-seed: %zu of %zu messages stored\n", stored, options.messages);
    }
  }
  co_await crypto.close();
  manager.stop();
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const SeedOptions options = parseOptions(argc, argv);
    core::initCrypto();
    return cli::runOnLoop([&]() -> Task<int> { co_return co_await seed(options); });
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "velna-seed: %s\n%.*s", error.what(), static_cast<int>(kUsage.size()), kUsage.data());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velna-seed: %s\n", error.what());
    return 1;
  }
}
