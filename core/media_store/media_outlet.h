// What the core needs of the program to hand received media to the page
// without the page ever holding a file key: the host's media streams for
// chunked files (deciphered as they are played), files served from memory
// for whole ones, and the desktop's save dialog. Every call may block on
// the disk or a dialog, so the core makes them through a BlockingCall;
// failures raise std::runtime_error carrying the text the user is shown.
// `velna-cli` has no outlet: it writes files itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/primitives/secret_bytes.h"

namespace velna::core {

// A sealed chunked object the host deciphers while serving it.
struct SealedStream {
  std::string url;  // presigned storage address
  SecretBytes fileKey;
  Bytes iv;
  std::uint32_t chunkSize = 0;
  std::uint64_t size = 0;  // plaintext bytes
  std::string mime;
};

class MediaOutlet {
 public:
  virtual ~MediaOutlet() = default;

  // Registers the stream; answers its handle (letters, digits, "-").
  virtual std::string openStream(const SealedStream& stream) = 0;
  // Swaps the stream's storage address for a fresh one; false when the
  // handle is no longer open.
  virtual bool updateStream(std::string_view handle, const std::string& url) = 0;
  // Serves plain bytes from memory under a new handle, with Range.
  virtual std::string serveFile(Bytes plain, std::string mime) = 0;
  // Ends a stream or a served file; an unknown handle is ignored.
  virtual void close(std::string_view handle) = 0;
  // The address the page loads for a handle.
  virtual std::string address(std::string_view handle) = 0;

  // Asks the user where to save `name`; nothing when they cancelled.
  // Answers a save id for the calls below.
  virtual std::optional<std::string> beginSave(const std::string& name) = 0;
  // Pieces strictly in order, then `finishSave` with the total, which
  // checks it and puts the file in place; `abortSave` deletes what was
  // written.
  virtual void writeSave(std::string_view id, std::uint64_t offset, ByteView bytes) = 0;
  virtual void finishSave(std::string_view id, std::uint64_t size) = 0;
  virtual void abortSave(std::string_view id) = 0;
};

}  // namespace velna::core
