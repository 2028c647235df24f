/*
 * Remembers the results of parseBody under a key made from format, mentions and body, and keeps
 * each result's JSON and plain-text forms beside it. Entries live in a list kept in order of use,
 * and an unordered map of string views into the entries' own keys finds them. parsed() moves a hit
 * to the front. On a miss it parses, estimates the size, evicts from the back until both the entry
 * count and the byte budget leave room, and then pushes the new entry to the front. parse() hands
 * out only the blocks, through a pointer that keeps the whole entry alive.
 */
#include "core/content/dialect_cache.h"

#include "core/content/plain_text.h"

namespace velna::core {

namespace {

// Counts each vector by its reserved capacity rather than its size, plus every node's string
// capacities, and recurses into the children.
std::size_t inlineBytes(const Inlines& inlines) {
  std::size_t bytes = inlines.capacity() * sizeof(InlineNode);
  for (const auto& node : inlines) {
    bytes += node.text.capacity() + node.target.capacity() + inlineBytes(node.children);
  }
  return bytes;
}

// Nested lists are counted once as slots in the item's vector, then walked for their own contents.
std::size_t listBytes(const ListBlock& list) {
  std::size_t bytes = list.items.capacity() * sizeof(ListItem);
  for (const auto& item : list.items) {
    bytes += inlineBytes(item.content) + item.lists.capacity() * sizeof(ListBlock);
    for (const auto& nested : item.lists) bytes += listBytes(nested);
  }
  return bytes;
}

// Every part is written after its length, so no two different sets of
// arguments can make the same key.
std::string cacheKey(std::string_view body, TextFormat format, std::span<const MentionName> mentions) {
  // Example: Markdown, mentions [{"u1","Ann"}] and body "hi" give "m12:u13:Ann2:hi".
  std::string key(1, format == TextFormat::Markdown ? 'm' : 'p');
  const auto part = [&key](std::string_view text) {
    key += std::to_string(text.size());
    key += ':';
    key += text;
  };
  key += std::to_string(mentions.size());
  for (const auto& mention : mentions) {
    part(mention.id);
    part(mention.name);
  }
  part(body);
  return key;
}

}  // namespace

std::size_t approximateBytes(const Blocks& blocks) {
  std::size_t bytes = blocks.capacity() * sizeof(Block);
  for (const auto& block : blocks) {
    if (const auto* paragraph = std::get_if<Paragraph>(&block)) {
      bytes += inlineBytes(paragraph->content);
    } else if (const auto* quote = std::get_if<Quote>(&block)) {
      bytes += inlineBytes(quote->content);
    } else if (const auto* code = std::get_if<CodeBlock>(&block)) {
      bytes += code->text.capacity();
    } else {
      bytes += listBytes(std::get<ListBlock>(block));
    }
  }
  return bytes;
}

DialectCache::DialectCache(std::size_t capacity, std::size_t byteBudget)
    : capacity_(capacity), byteBudget_(byteBudget) {}

std::shared_ptr<const ParsedBody> DialectCache::parsed(std::string_view body, TextFormat format,
                                                       std::span<const MentionName> mentions) {
  auto key = cacheKey(body, format, mentions);
  if (const auto found = index_.find(key); found != index_.end()) {
    // splice relinks the node without copying it, so the iterator stored in index_ and the key it
    // views stay valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->parsed;
  }
  Blocks blocks = parseBody(body, format, mentions);
  nlohmann::json json = toJson(blocks);
  // A plain body is kept byte for byte, so line breaks such as "\r\n" survive.
  std::string plain = format == TextFormat::Plain ? std::string(body) : plainText(blocks, false);
  auto parsed = std::make_shared<const ParsedBody>(ParsedBody{std::move(blocks), std::move(json), std::move(plain)});
  // The JSON form holds about the blocks' size again and more.
  const std::size_t blockBytes = approximateBytes(parsed->blocks);
  const std::size_t bytes = key.size() + 3 * blockBytes + parsed->plain.capacity() + sizeof(Entry);
  // A zero capacity, or a single entry larger than the whole budget, is answered without being
  // kept. The check also keeps byteBudget_ - bytes below from wrapping around.
  if (capacity_ == 0 || bytes > byteBudget_) return parsed;
  // Evicts down to one entry fewer and enough spare bytes, so both limits still hold once this
  // entry is pushed.
  evictBeyond(capacity_ - 1, byteBudget_ - bytes);
  entries_.push_front(Entry{std::move(key), parsed, bytes});
  // The map's key is a view into the list node's own string. List nodes never move, so the view
  // lives until that entry is erased.
  index_.emplace(entries_.front().key, entries_.begin());
  bytes_ += bytes;
  return parsed;
}

std::shared_ptr<const Blocks> DialectCache::parse(std::string_view body, TextFormat format,
                                                  std::span<const MentionName> mentions) {
  auto entry = parsed(body, format, mentions);
  const Blocks* blocks = &entry->blocks;
  // Aliasing constructor: the blocks pointer shares ownership with the entry, so the blocks
  // outlive eviction while any caller holds them.
  return {std::move(entry), blocks};
}

// Zero entries and zero bytes force every entry out.
void DialectCache::clear() { evictBeyond(0, 0); }

void DialectCache::evictBeyond(std::size_t entries, std::size_t bytes) {
  // Pops from the back, the least recently used, until both the count and the bytes_ limit are
  // met.
  while (!entries_.empty() && (entries_.size() > entries || bytes_ > bytes)) {
    const auto& last = entries_.back();
    bytes_ -= last.bytes;
    // The map entry goes first, because its key views last.key, which pop_back destroys.
    index_.erase(last.key);
    entries_.pop_back();
  }
}

}  // namespace velna::core
