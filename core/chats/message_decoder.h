// Turning stored messages into display messages: rows are decrypted and
// their content validated; relations are decrypted only when they can
// change something in the view.
#pragma once

#include <vector>

#include "core/chats/chat_crypto_port.h"
#include "core/chats/view_merge.h"

namespace velna::core {

// The display message of one stored row: system rows and deleted rows as
// they are, others with their content or the reason there is none.
Task<Json> decodeRow(ChatCryptoPort& crypto, Json stored);

struct DecodeResult {
  DecodedBatch batch;
  // Stored forms of rows left without content for want of a key.
  std::vector<Json> waitingForKeys;
};

// `stored`: checked stored messages (readStoredMessage). Sorted by seq;
// seqs already confirmed in `view` and repeats within the batch are skipped.
Task<DecodeResult> decodeBatch(ChatCryptoPort& crypto, const View& view, std::vector<Json> stored);

// Whether a display row lacks content for want of a key.
bool waitsForKeys(const Json& row);

}  // namespace velna::core
