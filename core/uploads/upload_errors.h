// How an upload to storage ends when it does not succeed. The texts are the
// ones the user sees (media_texts.h).
#pragma once

#include <stdexcept>
#include <string>

namespace velna::core {

// Fails the attachment with its text; the user retries it.
struct UploadFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "The connection is too slow to send this file.": a second slow attempt.
struct SlowConnection : UploadFailed {
  SlowConnection();
};

// "The upload was cancelled."
struct UploadCancelled : std::runtime_error {
  UploadCancelled();
};

// The saved multipart upload cannot go on (expired at the service, or the
// file changed): drop the saved state and start again later.
struct RestartUpload : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Storage answered a PUT with a status other than 2xx:
// "Upload failed (" + status + ")".
struct StorageRefused : std::runtime_error {
  explicit StorageRefused(int status);
  int status;
};

}  // namespace velna::core
