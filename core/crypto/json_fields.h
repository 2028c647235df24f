// Reading fields of the service's records, which are untrusted: a missing
// field or one of another kind reads as empty.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace velna::core {

inline std::string textField(const nlohmann::json& record, const char* field) {
  if (!record.is_object()) return {};
  const auto it = record.find(field);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace velna::core
