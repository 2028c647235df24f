#include "host/io/relay_command.h"

#include <nlohmann/json.hpp>

#include "core/http/relay_client.h"
#include "core/http/relay_texts.h"

namespace velna::host {

using core::checkRequest;
using core::FetchDescription;
using core::FetchHead;
using core::kRequestCancelled;
using core::kRequestUnreadable;
using core::readFetchDescription;
using core::RelayClient;
using core::RelayRefusal;
using core::RelayRequest;
using core::RelaySettings;
using core::TransferId;
using core::TransferSink;

namespace {

using Json = nlohmann::json;

constexpr std::string_view kFetchHeader = "x-velna-fetch";

Json headJson(const FetchHead& head) {
  Json headers = Json::array();
  for (const auto& [name, value] : head.headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", head.status}, {"statusText", head.statusText}, {"headers", std::move(headers)},
              {"url", head.url}};
}

ChannelMessage jsonMessage(const Json& value) {
  return {ChannelMessage::Kind::Json, value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// One page request: answers the command with the head (or the failure) and
// streams the body on its channel. Dropped unanswered (aborted, or the
// client went away) it answers that the request was cancelled.
class ChannelSink final : public TransferSink {
 public:
  ChannelSink(Reply reply, Channels& channels, RelayState& state, std::uint32_t channel)
      : reply_(std::move(reply)), channels_(channels), state_(state), channel_(channel) {}

  ~ChannelSink() override { reply_(Failure{std::string(kRequestCancelled)}); }

  void head(FetchHead head) override {
    headSent_ = true;
    reply_(headJson(head));
  }

  Delivery chunk(std::string_view bytes) override {
    if (channels_.send(channel_, {ChannelMessage::Kind::Raw, std::string(bytes)})) return Delivery::Taken;
    // A full queue waits for the page to pull; a closed channel ends it all.
    if (channels_.isOpen(channel_)) return Delivery::Busy;
    forget();
    return Delivery::Gone;
  }

  void end(std::optional<std::string> failure) override {
    if (!headSent_) {
      reply_(Failure{failure.value_or(std::string(kRequestCancelled))});
    } else {
      // Past the queue's bounds: the page must learn how the body ended.
      channels_.sendLast(channel_, jsonMessage(failure ? Json{{"error", *failure}} : Json{{"end", true}}));
    }
    forget();
  }

  TransferId id = 0;  // guarded by the state's mutex

 private:
  // Removes this request's own entry; a later request on the same channel
  // may have replaced it.
  void forget() {
    std::lock_guard lock(state_.mutex);
    const auto entry = state_.inFlight.find(channel_);
    if (entry != state_.inFlight.end() && entry->second == id) state_.inFlight.erase(entry);
  }

  Reply reply_;
  Channels& channels_;
  RelayState& state_;
  const std::uint32_t channel_;
  bool headSent_ = false;  // the client thread's
};

void apiFetch(Channels& channels, RelayState& state, Call call, const Reply& reply) {
  const auto header = call.headers.find(std::string(kFetchHeader));
  const FetchDescription description = readFetchDescription(
      header == call.headers.end() ? std::nullopt : std::optional<std::string_view>(header->second));
  RelayRequest request = checkRequest(description.method, description.url, description.headers, std::move(call.raw));
  if (!channels.open(description.channel)) throw RelayRefusal(kRequestUnreadable);
  const auto client = sharedRelayClient(state);
  auto sink = std::make_shared<ChannelSink>(reply, channels, state, description.channel);
  // Started under the lock so that the end of the transfer finds its entry.
  std::lock_guard lock(state.mutex);
  sink->id = client->start(std::move(request), sink);
  state.inFlight.insert_or_assign(description.channel, sink->id);
}

}  // namespace

std::shared_ptr<RelayClient> sharedRelayClient(RelayState& state) {
  std::lock_guard lock(state.mutex);
  if (!state.client) {
    RelaySettings settings;
    settings.userAgent = state.userAgent;
    state.client = std::make_shared<RelayClient>(std::move(settings));
  }
  return state.client;
}

void installRelayCommands(Dispatcher& dispatcher, Channels& channels, RelayState& state) {
  dispatcher.handle("api_fetch", [&channels, &state](Call call, Reply reply) {
    apiFetch(channels, state, std::move(call), reply);
  });
  dispatcher.handleNow("api_fetch_cancel", [&state](const Call& call) -> Answer {
    const auto channel = call.args["id"].get<std::uint32_t>();
    std::shared_ptr<RelayClient> client;
    std::optional<TransferId> id;
    {
      std::lock_guard lock(state.mutex);
      const auto entry = state.inFlight.find(channel);
      if (entry != state.inFlight.end()) {
        id = entry->second;
        state.inFlight.erase(entry);
        client = state.client;
      }
    }
    if (id && client) client->abort(*id);
    return nullptr;
  });
}

}  // namespace velna::host
