// The core surface's schema: the operations the page may call with their
// argument types, the slices it may watch, and the named types both use,
// read from the schema files compiled into the program. Checks run before
// the core sees a call, and never throw on what the page sends.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/web/address.h"

namespace velna::core {

// A schema file is malformed, or two files define the same name.
struct SchemaError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SchemaFile {
  std::string name;
  std::string_view text;
};

class SurfaceSchema {
 public:
  // Raises SchemaError naming the file and the fault.
  explicit SurfaceSchema(const std::vector<SchemaFile>& files);

  // The schema folder as compiled into the program.
  static const SurfaceSchema& builtIn();

  std::vector<std::string> operations() const;
  std::vector<std::string> slices() const;
  bool hasOperation(std::string_view name) const { return operations_.contains(name); }
  bool hasSlice(std::string_view name) const { return slices_.contains(name); }

  // The failure text for a call the schema does not allow, or nothing.
  std::optional<std::string> checkCall(std::string_view operation, const Json& args) const;
  // The failure text for a watch of an unknown slice or with a wrong key.
  std::optional<std::string> checkWatch(std::string_view slice, const Json& key) const;
  // Whether `value` has the operation's result type (or the slice's value
  // type); the core's own answers are checked in tests.
  bool resultFits(std::string_view operation, const Json& value) const;
  bool sliceValueFits(std::string_view slice, const Json& value) const;

 private:
  struct Slice {
    Json key;  // null, "string" or "id"
    Json value;
  };
  // Whether an "id" must be one path segment (isPathSegment), or any text:
  // checking both tells a bad id from a value of the wrong type.
  enum class Ids { Checked, AsText };
  void readFile(const std::string& file, const Json& content);
  void checkType(const std::string& where, const Json& type) const;
  bool fits(const Json& type, const Json& value, int depth, Ids ids) const;

  std::map<std::string, Json, std::less<>> types_;
  std::map<std::string, Json, std::less<>> operations_;  // {"args", "result"}
  std::map<std::string, Slice, std::less<>> slices_;
};

}  // namespace velna::core
