// The interface every layer of the upload spool offers: whole files in,
// readable sources out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/primitives/secret_bytes.h"
#include "core/runtime/task.h"

namespace velna::core {

// A stored file: its length, and its bytes [start, end) on demand. A read
// that cannot be served raises SpoolError.
class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual std::uint64_t size() const = 0;
  virtual Task<Bytes> read(std::uint64_t start, std::uint64_t end) = 0;
};

class SpoolStore {
 public:
  virtual ~SpoolStore() = default;
  // True when the whole file is stored; on failure what was written is
  // removed again. Never raises.
  virtual Task<bool> put(std::string id, std::shared_ptr<FileSource> file) = 0;
  // Makes the entries put so far stable on disk: a put keeps its order
  // against a crash of the program, not of the machine. One call for many
  // entries costs the disk far less than one each. Raises SpoolError.
  virtual Task<void> flush(std::vector<std::string> ids) = 0;
  // Null when the id is absent.
  virtual Task<std::shared_ptr<FileSource>> open(std::string id) = 0;
  virtual Task<void> remove(std::string id) = 0;
  virtual Task<std::vector<std::string>> ids() = 0;
};

// A file held in memory.
class BytesSource final : public FileSource {
 public:
  explicit BytesSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Task<Bytes> read(std::uint64_t start, std::uint64_t end) override;

 private:
  Bytes bytes_;
};

}  // namespace velna::core
