// Parsed bodies, kept by format, mentions and text, so that views and
// previews parse each body once. Each entry also keeps the forms the
// interface takes (the blocks as JSON, the plain text), made once with it. Least recently used entries go first; the
// cache also keeps within a memory budget, so a few huge bodies cannot hold
// hundreds of megabytes. Core-thread only, like all core state.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/content/dialect.h"

namespace velna::core {

inline constexpr std::size_t kDialectCacheEntries = 2000;
inline constexpr std::size_t kDialectCacheBytes = 32u << 20;

struct ParsedBody {
  Blocks blocks;
  nlohmann::json json;  // toJson(blocks)
  std::string plain;    // a plain body as it stands, else the plain-text rendering
};

class DialectCache {
 public:
  explicit DialectCache(std::size_t capacity = kDialectCacheEntries, std::size_t byteBudget = kDialectCacheBytes);

  std::shared_ptr<const ParsedBody> parsed(std::string_view body, TextFormat format,
                                          std::span<const MentionName> mentions = {});
  std::shared_ptr<const Blocks> parse(std::string_view body, TextFormat format,
                                      std::span<const MentionName> mentions = {});

  std::size_t size() const { return entries_.size(); }
  void clear();

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const ParsedBody> parsed;
    std::size_t bytes = 0;
  };

  void evictBeyond(std::size_t entries, std::size_t bytes);

  std::size_t capacity_;
  std::size_t byteBudget_;
  std::size_t bytes_ = 0;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

// Rough heap size of parsed blocks, for the cache's budget.
std::size_t approximateBytes(const Blocks& blocks);

}  // namespace velna::core
