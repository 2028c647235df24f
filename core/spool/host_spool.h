// The host's upload spool as the core reaches it: a flat folder of files,
// one per spool id. The calls block on the disk, so the core makes them
// through a BlockingCall. Failures raise SpoolError carrying the text the
// user is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/primitives/secret_bytes.h"

namespace velna::core {

struct SpoolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class HostSpool {
 public:
  virtual ~HostSpool() = default;

  // Writes `bytes` at `offset`: offset 0 replaces the file, a later offset
  // may repeat earlier bytes or append but never leave a gap.
  virtual void write(std::string_view id, std::uint64_t offset, ByteView bytes) = 0;
  // Makes the file's bytes so far stable on disk. Writes alone keep their
  // order against a crash of the program, not of the machine.
  virtual void flush(std::string_view id) = 0;
  // The file's length, or nothing when it cannot be found or examined.
  virtual std::optional<std::uint64_t> size(std::string_view id) = 0;
  // Exactly the bytes [start, end).
  virtual Bytes read(std::string_view id, std::uint64_t start, std::uint64_t end) = 0;
  // A missing file counts as removed.
  virtual void remove(std::string_view id) = 0;
  // Every id present, sorted by byte value.
  virtual std::vector<std::string> ids() = 0;
};

}  // namespace velna::core
