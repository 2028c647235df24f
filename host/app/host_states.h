// The state objects every host service keeps in the registry. Each grows
// with its service; what is here is what start-up and the bridge need.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/io/media_stream_entry.h"

#include "host/io/save_entry.h"
#include "host/updates/update_state.h"

namespace velna::core {
class RelayClient;
}

namespace velna::host {

// HTTP relay: its User-Agent, the shared client (built on first use) and the
// requests in flight, keyed by channel id.
struct RelayState {
  explicit RelayState(std::string agent) : userAgent(std::move(agent)) {}
  const std::string userAgent;
  std::mutex mutex;
  std::shared_ptr<core::RelayClient> client;
  std::map<std::uint32_t, std::uint64_t> inFlight;  // channel id -> the client's transfer id
};

// File saves in progress, keyed by save id.
struct Saves {
  std::mutex mutex;
  std::map<std::string, SaveEntry, std::less<>> entries;
};

// Open media streams, oldest first (host/io/media_streams.h), and files
// served from memory (host/io/served_files.h), under one lock.
struct MediaStreams {
  std::mutex mutex;
  std::vector<MediaStream> entries;
  ServedFiles files;
};

}  // namespace velna::host
