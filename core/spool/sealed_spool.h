// The sealed spool: every file is encrypted before it reaches the layer
// below, in 1 MiB chunks sealed with a key derived from the account's pickle
// key, grouped eight to a piece entry (I + "-s" + p), with the manifest
// (I + "-s") written last, so a file without one is incomplete and absent.
#pragma once

#include "core/spool/spool_store.h"
#include "core/store/derived_key.h"

namespace velna::core {

// A sealed chunk that fails its check (another key, a changed or moved
// chunk) fails the read with this text.
inline constexpr std::string_view kSpoolChunkDamaged = "This file is damaged and cannot be read.";

class SealedSpool final : public SpoolStore {
 public:
  SealedSpool(std::shared_ptr<SpoolStore> lower, PickleKeySource pickleKey);

  Task<bool> put(std::string id, std::shared_ptr<FileSource> file) override;
  Task<void> flush(std::vector<std::string> ids) override;
  // A plain entry under the bare id is sealed on first open.
  Task<std::shared_ptr<FileSource>> open(std::string id) override;
  Task<void> remove(std::string id) override;
  Task<std::vector<std::string>> ids() override;

  struct State;  // defined in sealed_spool.cpp

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velna::core
