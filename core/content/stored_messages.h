// Display messages kept in the local store are checked again when they are
// loaded: the store may hold what an older version wrote.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace velna::core {

// Nothing for an entry without a text `id` and a number `seq`; otherwise the
// entry with its content re-validated (invalid content becomes null with the
// problem "malformed"), reactions kept only as non-empty lists of texts, and
// `edited` / `editedFormat` kept only as text / "md".
std::optional<nlohmann::json> revalidateStoredMessage(const nlohmann::json& stored);

// A stored view: the entries that survive, in order.
nlohmann::json revalidateStoredMessages(const nlohmann::json& stored);

}  // namespace velna::core
