/*
 * Gives one account its own view of a shared SpoolStore. Each id going down gets
 * accountSpoolPrefix prepended. Only the listed ids that carry the prefix come back up, with the
 * prefix stripped.
 */
#include "core/spool/prefix_spool_store.h"

namespace velna::core {

std::string accountSpoolPrefix(std::string_view userId) {
  std::string prefix;
  for (const char c : userId) {
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Other characters are dropped and the count stops at 16, so "ab_c.1" gives "abc1-". An id of
    // 20 letters keeps only its first 16.
    if (letterOrDigit && prefix.size() < 16) prefix += c;
  }
  return prefix + "-";
}

PrefixSpoolStore::PrefixSpoolStore(std::shared_ptr<SpoolStore> lower, std::string_view userId)
    : lower_(std::move(lower)), prefix_(accountSpoolPrefix(userId)) {}

Task<bool> PrefixSpoolStore::put(std::string id, std::shared_ptr<FileSource> file) {
  std::string name = prefix_ + id;
  co_return co_await lower_->put(std::move(name), std::move(file));
}

Task<void> PrefixSpoolStore::flush(std::vector<std::string> ids) {
  for (std::string& id : ids) id = prefix_ + id;
  co_await lower_->flush(std::move(ids));
}

Task<std::shared_ptr<FileSource>> PrefixSpoolStore::open(std::string id) {
  std::string name = prefix_ + id;
  co_return co_await lower_->open(std::move(name));
}

Task<void> PrefixSpoolStore::remove(std::string id) {
  std::string name = prefix_ + id;
  co_await lower_->remove(std::move(name));
}

Task<std::vector<std::string>> PrefixSpoolStore::ids() {
  const std::vector<std::string> all = co_await lower_->ids();
  std::vector<std::string> mine;
  for (const std::string& id : all) {
    // The trailing "-" keeps one account from listing another's ids: for user "ab" the prefix is
    // "ab-", which "abc-x" does not start with.
    if (id.starts_with(prefix_)) mine.push_back(id.substr(prefix_.size()));
  }
  co_return mine;
}

}  // namespace velna::core
