// Reading the named arguments of a surface call. The schema has checked
// their types before a handler runs, so these only pick them out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/web/address.h"

namespace velna::core {

inline std::string argText(const Json& args, const char* name) { return args.at(name).get<std::string>(); }

// An argument that may be null or left out.
inline std::optional<std::string> argOptionalText(const Json& args, const char* name) {
  if (!args.contains(name) || args.at(name).is_null()) return std::nullopt;
  return argText(args, name);
}

inline std::vector<std::string> argTexts(const Json& args, const char* name) {
  if (!args.contains(name) || args.at(name).is_null()) return {};
  return args.at(name).get<std::vector<std::string>>();
}

}  // namespace velna::core
