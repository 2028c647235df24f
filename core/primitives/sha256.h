// SHA-256 over bytes, at once or as they come.
#pragma once

#include <array>
#include <cstdint>

#include "core/primitives/secret_bytes.h"

namespace velna::core {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView data);

// The digest of bytes handed over in pieces, for files too large to hold.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(ByteView piece);
  // The digest of every piece so far; the stream is not used afterwards.
  Sha256Digest finish();

 private:
  struct Context;
  Context* context_;
};

}  // namespace velna::core
