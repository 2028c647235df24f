// The spool store over the host's spool folder: files go down in pieces of
// 8 MiB and come back in reads of at most 8 MiB, each a blocking call on
// `executor`, never on the core loop.
#pragma once

#include "core/runtime/blocking_call.h"
#include "core/spool/host_spool.h"
#include "core/spool/spool_store.h"

namespace velna::core {

inline constexpr std::uint64_t kSpoolTransferUnit = 8388608;

class HostSpoolStore final : public SpoolStore {
 public:
  // `spool` outlives the store and every source it opens.
  HostSpoolStore(HostSpool& spool, Executor executor);

  Task<bool> put(std::string id, std::shared_ptr<FileSource> file) override;
  Task<void> flush(std::vector<std::string> ids) override;
  Task<std::shared_ptr<FileSource>> open(std::string id) override;
  Task<void> remove(std::string id) override;
  Task<std::vector<std::string>> ids() override;

 private:
  HostSpool& spool_;
  Executor executor_;
};

}  // namespace velna::core
