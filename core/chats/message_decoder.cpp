/*
 * Turns stored messages into display rows and relations. decodeBatch sorts by seq, drops messages
 * already confirmed in the view or repeated in the batch, and splits the rest into row kinds and
 * relations. Rows are decrypted in seq order through decodeRow. Any row whose problem means a
 * missing or lost key is also returned in waitingForKeys for a later retry. Relations are kept
 * only when they target a row of this batch or the view, and all but deletes are decrypted for
 * their content.
 */
#include "core/chats/message_decoder.h"

#include <algorithm>
#include <set>

#include "core/chats/records.h"
#include "core/runtime/cancellation.h"
#include "core/content/kinds.h"

namespace velna::core {
namespace {

// A crypto failure other than cancellation reads as a missing key, so the
// row is tried again when keys arrive instead of being lost.
Task<DecryptOutcome> decryptOnce(ChatCryptoPort& crypto, Json stored) {
  try {
    co_return co_await crypto.decrypt(std::move(stored));
  } catch (const Cancelled&) {
    // Cancellation is rethrown so the caller's task stops, instead of the row being marked as
    // missing a key.
    throw;
  } catch (const std::exception&) {
    co_return DecryptOutcome::failed(DecryptKind::MissingKey);
  }
}

}  // namespace

bool waitsForKeys(const Json& row) {
  return textIs(row, "problem", problemName(DecryptKind::MissingKey)) ||
         textIs(row, "problem", problemName(DecryptKind::Lost));
}

Task<Json> decodeRow(ChatCryptoPort& crypto, Json stored) {
  Json row = displayRow(stored);
  // System rows and deleted messages are returned without decrypting.
  if (row["kind"] == "system" || row["deleted"].get<bool>()) co_return row;
  const DecryptOutcome outcome = co_await decryptOnce(crypto, std::move(stored));
  if (outcome.kind != DecryptKind::Decrypted) {
    row["problem"] = std::string(problemName(outcome.kind));
    co_return row;
  }
  row["content"] = toJson(*outcome.content);
  row["unverified"] = outcome.trust == KeyTrust::Unverified;
  co_return row;
}

Task<DecodeResult> decodeBatch(ChatCryptoPort& crypto, const View& view, std::vector<Json> stored) {
  // The sort is stable, so messages with an equal seq keep their arrival order, and the first of
  // them passes the seen check below.
  std::stable_sort(stored.begin(), stored.end(),
                   [](const Json& a, const Json& b) { return countField(a, "seq") < countField(b, "seq"); });
  std::set<std::string> batchIds;
  std::set<std::int64_t> seen;
  std::vector<Json> rows;
  std::vector<Json> relations;
  for (Json& message : stored) {
    const std::int64_t seq = countField(message, "seq");
    if (hasConfirmedSeq(view, seq) || !seen.insert(seq).second) continue;
    const auto kind = parseKind(textField(message, "kind"));
    // Unknown kinds are dropped entirely.
    if (!kind) continue;
    if (isShownAsRow(*kind)) {
      batchIds.insert(textField(message, "id"));
      rows.push_back(std::move(message));
    } else {
      relations.push_back(std::move(message));
    }
  }
  DecodeResult result;
  for (Json& message : rows) {
    // message is copied into decodeRow because the original may still be kept in waitingForKeys.
    Json row = co_await decodeRow(crypto, message);
    if (waitsForKeys(row)) result.waitingForKeys.push_back(std::move(message));
    result.batch.rows.push_back(std::move(row));
  }
  for (Json& message : relations) {
    DecodedRelation relation{.kind = textField(message, "kind"),
                             .seq = countField(message, "seq"),
                             .targetId = textField(message, "relates_to"),
                             .senderId = textField(message, "sender_id"),
                             .content = std::nullopt};
    // A relation whose target is neither in this batch nor in the view is dropped without
    // decrypting.
    if (!batchIds.contains(relation.targetId) && !findRow(view, relation.targetId)) continue;
    // Deletes are passed on with no content and are not decrypted.
    if (relation.kind != "delete") {
      DecryptOutcome outcome = co_await decryptOnce(crypto, std::move(message));
      // The relation is kept whatever the outcome's kind; only its content is taken.
      relation.content = std::move(outcome.content);
    }
    result.batch.relations.push_back(std::move(relation));
  }
  co_return result;
}

}  // namespace velna::core
