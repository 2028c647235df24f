/*
 * Turns a call's payload into the checked arguments of its command. decodeArguments refuses raw
 * bytes and oversized JSON, parses without exceptions, then walks the command's declared arguments
 * and copies each present value once fits has checked its type. Every refusal is a BridgeError
 * whose text names the command and the argument; describe gives the wording for each type.
 */
#include "host/bridge/arguments.h"

#include <cstdint>
#include <limits>
#include <string>

namespace velna::host {

namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// These texts are what the page sees, and they must match the rule fits applies to each type.
std::string_view describe(ArgType type) {
  switch (type) {
    case ArgType::String:
      return "a string";
    case ArgType::Boolean:
      return "true or false";
    case ArgType::U32:
      return "a whole number from 0 to 4294967295";
    case ArgType::U64:
      return "a whole number from 0 to 18446744073709551615";
    case ArgType::Number:
      return "a number";
    case ArgType::Object:
      return "an object";
    case ArgType::NullableString:
      return "a string or null";
    case ArgType::NullableRect:
      return "null or an object with the numbers x, y, width and height";
  }
  return "a value";
}

[[noreturn]] void wrongType(const CommandSpec& command, const ArgSpec& arg) {
  throw BridgeError("The argument " + quoted(arg.name) + " of the command " + std::string(command.name) +
                    " must be " + std::string(describe(arg.type)) + ".");
}

// Coordinates may be any JSON number, fractions included; extra fields are allowed.
bool isRect(const nlohmann::json& value) {
  if (!value.is_object()) return false;
  for (const char* field : {"x", "y", "width", "height"}) {
    const auto it = value.find(field);
    if (it == value.end() || !it->is_number()) return false;
  }
  return true;
}

// Null never reaches here, so NullableString only needs a string.
bool fits(const nlohmann::json& value, ArgType type) {
  switch (type) {
    case ArgType::String:
    case ArgType::NullableString:
      return value.is_string();
    case ArgType::Boolean:
      return value.is_boolean();
    case ArgType::U32:
      // is_number_unsigned already excludes negatives and floats; the bound then refuses
      // 4294967296.
      return value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
    case ArgType::U64:
      return value.is_number_unsigned();
    case ArgType::Number:
      // Negatives and fractions pass, such as a size of -2.5.
      return value.is_number();
    case ArgType::Object:
      return value.is_object();
    case ArgType::NullableRect:
      return isRect(value);
  }
  return false;
}

bool optional(ArgType type) { return type == ArgType::NullableString || type == ArgType::NullableRect; }

}  // namespace

std::string unknownCommandText(std::string_view name) {
  return "There is no host command named " + quoted(name) + ".";
}

nlohmann::json decodeArguments(const CommandSpec& command, std::string_view payload, bool isRaw) {
  auto decoded = nlohmann::json::object();
  // A command without arguments ignores its payload entirely, even raw bytes or invalid JSON.
  if (command.args.empty()) return decoded;

  if (isRaw) {
    throw BridgeError("The argument " + quoted(command.args.front().name) + " of the command " +
                      std::string(command.name) + " must be named JSON, not raw bytes.");
  }
  // Checked before parsing so the parser never works on more than 1 MiB.
  if (payload.size() > kMaxJsonPayload) {
    throw BridgeError("The arguments of the command " + std::string(command.name) + " are too large.");
  }
  // Parsing without exceptions: no callback, no exceptions, rejects invalid
  // UTF-8 and nesting deeper than the parser's own limits.
  auto parsed = nlohmann::json::parse(payload, nullptr, false);
  if (parsed.is_discarded()) {
    throw BridgeError("The arguments of the command " + std::string(command.name) + " are not valid JSON.");
  }
  // A JSON value that is not an object counts as having no arguments. A payload of [1] therefore
  // reports the first required argument as missing.
  if (!parsed.is_object()) parsed = nlohmann::json::object();

  for (const auto& arg : command.args) {
    const auto it = parsed.find(arg.name);
    // Null counts as absent: optional arguments are skipped, required ones refused.
    if (it == parsed.end() || it->is_null()) {
      if (optional(arg.type)) continue;
      throw BridgeError("The command " + std::string(command.name) + " needs the argument " + quoted(arg.name) + ".");
    }
    if (!fits(*it, arg.type)) wrongType(command, arg);
    // Only declared names are copied, so undeclared keys never reach the command.
    decoded[std::string(arg.name)] = std::move(*it);
  }
  return decoded;
}

}  // namespace velna::host
