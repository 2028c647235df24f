/*
 * Reads JSON schema files into maps of named types, operations and slices, and checks the page's
 * calls and watches against them. The constructor first reads every file, refusing bad layout and
 * names defined twice, and only then validates every type with checkType, so a ref may name a type
 * from any file. fits then walks values against these already-validated types without rechecking
 * their shape, and counts depth so recursive types stop. checkCall and checkWatch run fits twice,
 * once with ids checked and once with ids as plain text, to choose between a wrong-type and an
 * invalid-id message.
 */
#include "core/surface/surface_schema.h"

#include <algorithm>
#include <array>

#include "core/web/path_segment.h"

namespace velna::core {

namespace {

// Deeper values than any schema type needs are refused rather than walked.
constexpr int kMaxDepth = 64;

constexpr std::array<std::string_view, 6> kPlainTypes{"string", "number", "boolean", "null", "unknown", "id"};

bool isPlain(const Json& type) {
  return type.is_string() &&
         std::find(kPlainTypes.begin(), kPlainTypes.end(), type.get_ref<const std::string&>()) != kPlainTypes.end();
}

// True when every key of object is in keys; no key is required, so callers test required keys
// separately, and an empty object passes.
bool hasOnly(const Json& object, std::initializer_list<std::string_view> keys) {
  return std::all_of(object.items().begin(), object.items().end(), [&](const auto& item) {
    return std::find(keys.begin(), keys.end(), item.key()) != keys.end();
  });
}

// Decides whether an argument may be left out: "null", "unknown", or a union that lists "null"
// among its direct options, as in {"union": ["number", "null"]}.
bool allowsNull(const Json& type) {
  if (type == "null" || type == "unknown") return true;
  if (!type.is_object() || !type.contains("union")) return false;
  const Json& options = type.at("union");
  return std::any_of(options.begin(), options.end(), [](const Json& option) { return option == "null"; });
}

// Names come out in the map's sorted order.
template <class Map>
std::vector<std::string> namesOf(const Map& map) {
  std::vector<std::string> names;
  for (const auto& [name, unused] : map) names.push_back(name);
  return names;
}

}  // namespace

SurfaceSchema::SurfaceSchema(const std::vector<SchemaFile>& files) {
  for (const auto& file : files) {
    // With exceptions turned off, text that does not parse yields a discarded value, which is not
    // an object and so gets the same error as a file with stray top-level keys.
    const Json content = Json::parse(file.text, nullptr, false);
    if (!content.is_object() || !hasOnly(content, {"types", "operations", "slices"})) {
      throw SchemaError(file.name + ": not a schema file");
    }
    readFile(file.name, content);
  }
  // Runs only after every file is read, so refs between files resolve; each fault is reported with
  // where it sits, such as "operation pick limit".
  for (const auto& [name, type] : types_) checkType("type " + name, type);
  for (const auto& [name, operation] : operations_) {
    for (const auto& [arg, type] : operation.at("args").items()) checkType("operation " + name + " " + arg, type);
    checkType("operation " + name + " result", operation.at("result"));
  }
  for (const auto& [name, slice] : slices_) checkType("slice " + name, slice.value);
}

void SurfaceSchema::readFile(const std::string& file, const Json& content) {
  // A missing section counts as empty; a present one must be an object.
  const auto section = [&](const char* name) -> Json {
    if (!content.contains(name)) return Json::object();
    if (!content.at(name).is_object()) throw SchemaError(file + ": " + name + " is not an object");
    return content.at(name);
  };
  // types_, operations_ and slices_ keep their entries across files, so this also catches a name
  // already given by an earlier file.
  const auto unique = [&](const auto& map, const std::string& name) {
    if (map.contains(name)) throw SchemaError(file + ": " + name + " is defined twice");
  };
  // Named copies, since items() below refers into the value it is called on.
  const Json types = section("types");
  const Json operations = section("operations");
  const Json slices = section("slices");
  for (const auto& [name, type] : types.items()) {
    unique(types_, name);
    types_.emplace(name, type);
  }
  for (const auto& [name, operation] : operations.items()) {
    unique(operations_, name);
    if (!operation.is_object() || !hasOnly(operation, {"args", "result"}) || !operation.contains("args") ||
        !operation.at("args").is_object() || !operation.contains("result")) {
      throw SchemaError(file + ": operation " + name + " needs args and result");
    }
    operations_.emplace(name, operation);
  }
  for (const auto& [name, slice] : slices.items()) {
    unique(slices_, name);
    if (!slice.is_object() || !hasOnly(slice, {"key", "value"}) || !slice.contains("key") ||
        !(slice.at("key").is_null() || slice.at("key") == "string" || slice.at("key") == "id") ||
        !slice.contains("value")) {
      throw SchemaError(file + ": slice " + name + " needs a key (null, \"string\" or \"id\") and a value");
    }
    slices_.emplace(name, Slice{slice.at("key"), slice.at("value")});
  }
}

// Validates a type's shape without following a ref into its target, only checking the named type
// exists, so recursive types such as a list of themselves do not loop here. A compound type must
// be an object holding exactly one of literal, array, map, union or ref, or an object form with at
// most an optional list naming its own fields.
void SurfaceSchema::checkType(const std::string& where, const Json& type) const {
  if (isPlain(type)) return;
  const auto fail = [&] { throw SchemaError(where + ": unknown type " + type.dump()); };
  if (!type.is_object()) fail();
  if (type.size() == 1 && type.contains("literal")) {
    if (!type.at("literal").is_string()) fail();
  } else if (type.size() == 1 && (type.contains("array") || type.contains("map"))) {
    // begin().value() is the element type under whichever of array or map is the single key.
    checkType(where, type.begin().value());
  } else if (type.size() == 1 && type.contains("union")) {
    if (!type.at("union").is_array() || type.at("union").empty()) fail();
    for (const auto& option : type.at("union")) checkType(where, option);
  } else if (type.size() == 1 && type.contains("ref")) {
    if (!type.at("ref").is_string() || !types_.contains(type.at("ref").get_ref<const std::string&>())) fail();
  } else if (type.contains("object") && hasOnly(type, {"object", "optional"})) {
    if (!type.at("object").is_object()) fail();
    for (const auto& [field, fieldType] : type.at("object").items()) checkType(where + "." + field, fieldType);
    if (type.contains("optional")) {
      if (!type.at("optional").is_array()) fail();
      for (const auto& field : type.at("optional")) {
        if (!field.is_string() || !type.at("object").contains(field.get_ref<const std::string&>())) fail();
      }
    }
  } else {
    fail();
  }
}

// Relies on checkType having run: every ref resolves and every remaining object type has an
// "object" key. Each step into a ref, union option, array item, map value or field adds one to
// depth, and past kMaxDepth the value is refused. For a type like {"union": ["null", {"array":
// {"ref": self}}]} each array level costs three steps (ref, union, array), so 10 levels stay near
// depth 30 while 1000 are refused.
bool SurfaceSchema::fits(const Json& type, const Json& value, int depth, Ids ids) const {
  if (depth > kMaxDepth) return false;
  if (type.is_string()) {
    const auto& name = type.get_ref<const std::string&>();
    if (name == "string") return value.is_string();
    if (name == "id") {
      // With Ids::AsText any string passes, which lets the caller tell a bad id from a value that
      // is not text at all.
      return value.is_string() && (ids == Ids::AsText || isPathSegment(value.get_ref<const std::string&>()));
    }
    if (name == "number") return value.is_number();
    if (name == "boolean") return value.is_boolean();
    if (name == "null") return value.is_null();
    // checkType leaves "unknown" as the only other plain name, and it fits any value.
    return name == "unknown";
  }
  if (type.contains("literal")) return value.is_string() && value == type.at("literal");
  if (type.contains("ref")) {
    return fits(types_.find(type.at("ref").get_ref<const std::string&>())->second, value, depth + 1, ids);
  }
  if (type.contains("union")) {
    const Json& options = type.at("union");
    return std::any_of(options.begin(), options.end(),
                       [&](const Json& option) { return fits(option, value, depth + 1, ids); });
  }
  if (type.contains("array")) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(),
                       [&](const Json& item) { return fits(type.at("array"), item, depth + 1, ids); });
  }
  // Only the map's values are checked; its keys may be any text.
  if (type.contains("map")) {
    return value.is_object() &&
           std::all_of(value.begin(), value.end(),
                       [&](const Json& item) { return fits(type.at("map"), item, depth + 1, ids); });
  }
  // What remains is an object type. Fields the type does not list are allowed, so {"id": "2",
  // "note": "n", "more": 1} fits {"object": {"id": "string", "note": "string"}, "optional":
  // ["note"]}.
  if (!value.is_object()) return false;
  const Json optional = type.value("optional", Json::array());
  for (const auto& [field, fieldType] : type.at("object").items()) {
    if (!value.contains(field)) {
      // A missing field is fine only when named in optional; a present field, even null, must
      // still fit its type.
      if (std::find(optional.begin(), optional.end(), field) == optional.end()) return false;
      continue;
    }
    if (!fits(fieldType, value.at(field), depth + 1, ids)) return false;
  }
  return true;
}

std::vector<std::string> SurfaceSchema::operations() const { return namesOf(operations_); }

std::vector<std::string> SurfaceSchema::slices() const { return namesOf(slices_); }

std::optional<std::string> SurfaceSchema::checkCall(std::string_view operation, const Json& args) const {
  const auto found = operations_.find(operation);
  if (found == operations_.end()) return "There is no core operation " + std::string(operation) + ".";
  const std::string name(operation);
  if (!args.is_object()) return "The arguments of " + name + " must be an object.";
  const Json& wanted = found->second.at("args");
  // Unknown argument names are reported before any missing or mistyped one.
  for (const auto& [arg, unused] : args.items()) {
    if (!wanted.contains(arg)) return name + " takes no argument " + arg + ".";
  }
  // The first argument that fails decides the message.
  for (const auto& [arg, type] : wanted.items()) {
    // An argument that may be null may also be left out.
    if (!args.contains(arg)) {
      if (allowsNull(type)) continue;
      return name + " needs the argument " + arg + ".";
    }
    const Json& given = args.at(arg);
    // Example: chatId "a/b" fails with ids checked but fits as text, and being a string is
    // reported as not a valid id; mentions ["u1", "a/b"] gives the "holds an id" message; mentions
    // ["u1", 7] fails both passes and is a wrong type.
    if (fits(type, given, 0, Ids::Checked)) continue;
    if (!fits(type, given, 0, Ids::AsText)) return "The argument " + arg + " of " + name + " has the wrong type.";
    return "The argument " + arg + " of " + name +
           (given.is_string() ? " is not a valid id." : " holds an id that is not valid.");
  }
  return std::nullopt;
}

std::optional<std::string> SurfaceSchema::checkWatch(std::string_view slice, const Json& key) const {
  const auto found = slices_.find(slice);
  if (found == slices_.end()) return "There is no core slice " + std::string(slice) + ".";
  const Json& wanted = found->second.key;
  // A null key type takes only a null key; otherwise the key must fit "string" or "id".
  if (wanted.is_null() ? key.is_null() : fits(wanted, key, 0, Ids::Checked)) return std::nullopt;
  // The AsText pass only changes the answer for an "id" key, since a "string" key fits the same
  // either way.
  if (!wanted.is_null() && fits(wanted, key, 0, Ids::AsText)) {
    return "The key of the core slice " + std::string(slice) + " is not a valid id.";
  }
  return "The key of the core slice " + std::string(slice) + " has the wrong type.";
}

// An unknown operation or slice name gives false rather than an error.
bool SurfaceSchema::resultFits(std::string_view operation, const Json& value) const {
  const auto found = operations_.find(operation);
  return found != operations_.end() && fits(found->second.at("result"), value, 0, Ids::Checked);
}

bool SurfaceSchema::sliceValueFits(std::string_view slice, const Json& value) const {
  const auto found = slices_.find(slice);
  return found != slices_.end() && fits(found->second.value, value, 0, Ids::Checked);
}

}  // namespace velna::core
