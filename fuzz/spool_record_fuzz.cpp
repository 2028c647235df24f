// Feeds arbitrary bytes to the readers of what the upload spool finds on
// disk: the header of a host spool file and a sealed file's manifest. A
// damaged or planted file must never crash them, whatever parses must encode
// back to the same record, and a parsed manifest's layout arithmetic must
// stay within its own file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/spool/spool_manifest.h"
#include "host/io/spool_record.h"

using namespace velna;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto length = host::parseSpoolHeader(input.substr(0, host::kSpoolHeaderSize))) {
    if (host::encodeSpoolHeader(*length) != input.substr(0, host::kSpoolHeaderSize)) __builtin_trap();
  }

  if (auto manifest = core::parseSpoolManifest(input)) {
    const auto again = core::parseSpoolManifest(core::encodeSpoolManifest(*manifest));
    if (!again || again->size != manifest->size || again->nonce != manifest->nonce || again->chunk != manifest->chunk ||
        again->perPiece != manifest->perPiece || again->pieces != manifest->pieces) {
      __builtin_trap();
    }
    const std::uint64_t last = manifest->chunkCount() - 1;
    if (manifest->chunkLength(last) > manifest->chunk) __builtin_trap();
    (void)manifest->offsetInPiece(last);
    static const core::SecretBytes key = core::deriveSpoolKey(core::Bytes(32, 7));
    (void)core::openSpoolChunk(key, *manifest, "fuzz", last, core::asBytes(input));
  }
  return 0;
}
