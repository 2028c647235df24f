// Reading fields of untrusted records (the service's, the store's, the
// page's): a record that is not an object, a missing field and a field of
// another kind all read as absent, so callers never check kinds themselves.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velna::core {

using Json = nlohmann::json;

// The text of `field`, or nothing.
std::optional<std::string> findText(const Json& record, const char* field);
// The text of `field`, empty when absent.
std::string textField(const Json& record, const char* field);
// textField(record, field) == value without copying the text, for scans
// over whole views.
bool textIs(const Json& record, const char* field, std::string_view value);

// An integer `field` that fits 64 bits, or nothing.
std::optional<std::int64_t> findWhole(const Json& record, const char* field);
// findWhole, or `fallback` when absent.
std::int64_t countField(const Json& record, const char* field, std::int64_t fallback = 0);

// True only for a boolean `field` that is true.
bool flagField(const Json& record, const char* field);

// The array `field`, else an empty one.
const Json& listField(const Json& record, const char* field);

// A list cut into consecutive batches of at most `size` items.
std::vector<Json> batchesOf(const Json& list, std::size_t size);

}  // namespace velna::core
