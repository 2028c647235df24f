/*
 * Keeps sealed objects on disk, one file per key named by the lowercase hex SHA-256 of the key
 * with a .sealed extension. Every read, write and delete runs on the executor as a BlockingCall. A
 * put writes a .part file, renames it to the final name and then trims the folder. A get refreshes
 * the file's write time, which trim treats as its last use. Errors either make get answer nothing
 * or are dropped.
 */
#include "core/media_store/ciphertext_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/primitives/sha256.h"

namespace velna::core {

namespace {

namespace fs = std::filesystem;

std::string hexOf(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    // High nibble first, so the byte 0xa5 becomes "a5".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Oldest use first out, until the folder fits.
void trim(const fs::path& folder, std::uint64_t limit) {
  struct Entry {
    fs::path path;
    fs::file_time_type used;
    std::uint64_t size;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) {
    std::error_code ignored;
    // Only .sealed files count, so a .part file being written is neither counted nor removed.
    if (!item.is_regular_file(ignored) || item.path().extension() != ".sealed") continue;
    const std::uint64_t size = item.file_size(ignored);
    entries.push_back({item.path(), item.last_write_time(ignored), size});
    total += size;
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
  for (const Entry& entry : entries) {
    if (total <= limit) break;
    std::error_code ignored;
    // A file that cannot be removed keeps its size in the total, and trimming moves on to the next
    // oldest.
    if (fs::remove(entry.path, ignored)) total -= entry.size;
  }
}

}  // namespace

CiphertextCache::CiphertextCache(fs::path folder, Executor executor, std::uint64_t limit)
    : folder_(std::move(folder)), executor_(std::move(executor)), limit_(limit) {}

fs::path CiphertextCache::fileOf(const std::string& key) const {
  return folder_ / (hexOf(sha256(asBytes(key))) + ".sealed");
}

Task<std::optional<std::string>> CiphertextCache::get(std::string key) {
  BlockingCall reading(executor_, [file = fileOf(key)]() -> std::optional<std::string> {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string object((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    std::error_code ignored;
    // Marks this use for trim, which removes files in order of oldest write time first.
    fs::last_write_time(file, fs::file_time_type::clock::now(), ignored);
    return object;
  });
  co_return co_await reading;
}

Task<void> CiphertextCache::put(std::string key, std::string object) {
  // An object larger than the limit could never fit the folder, so it is not written and the put
  // ends at once.
  if (object.size() > limit_) co_return;
  BlockingCall writing(executor_, [folder = folder_, file = fileOf(key), object = std::move(object), limit = limit_] {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return;
    fs::permissions(folder, fs::perms::owner_all, error);
    const fs::path part = fs::path(file).replace_extension(".part");
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      out.write(object.data(), static_cast<std::streamsize>(object.size()));
      if (!out) {
        fs::remove(part, error);
        return;
      }
    }
    // The object is written under .part and renamed only after a good write, so a failed write
    // leaves no file under the final name.
    fs::rename(part, file, error);
    if (error) {
      fs::remove(part, error);
      return;
    }
    trim(folder, limit);
  });
  co_await writing;
}

Task<void> CiphertextCache::remove(std::string key) {
  BlockingCall removing(executor_, [file = fileOf(key)] {
    std::error_code ignored;
    fs::remove(file, ignored);
  });
  co_await removing;
}

}  // namespace velna::core
