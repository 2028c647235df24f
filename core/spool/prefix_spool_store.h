// One account's view of a shared spool: every id carries the account's
// prefix on the way down, and only ids with it are listed.
#pragma once

#include <string_view>

#include "core/spool/spool_store.h"

namespace velna::core {

// The user id's ASCII letters and digits, at most 16 of them, and "-".
std::string accountSpoolPrefix(std::string_view userId);

class PrefixSpoolStore final : public SpoolStore {
 public:
  PrefixSpoolStore(std::shared_ptr<SpoolStore> lower, std::string_view userId);

  Task<bool> put(std::string id, std::shared_ptr<FileSource> file) override;
  Task<void> flush(std::vector<std::string> ids) override;
  Task<std::shared_ptr<FileSource>> open(std::string id) override;
  Task<void> remove(std::string id) override;
  Task<std::vector<std::string>> ids() override;

 private:
  std::shared_ptr<SpoolStore> lower_;
  std::string prefix_;
};

}  // namespace velna::core
