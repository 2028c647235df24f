// The core surface: the operations the page calls by name and the slices of
// state it watches, each checked against the schema. Handlers are coroutines
// on the core loop; a slice gives its current value and tells of changes.
// Lives on the core loop.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/task.h"
#include "core/surface/surface_schema.h"

namespace velna::core {

// A call or watch the schema refuses; the text is the page's failure text.
struct SurfaceRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using SurfaceOperation = std::function<Task<Json>(Json args)>;

struct SurfaceSlice {
  // The slice's value for a key (null for slices without one).
  std::function<Json(const Json& key)> value;
  // Calls `changed` after each change; answers the stop.
  std::function<std::function<void()>(const Json& key, std::function<void()> changed)> watch;
};

class Surface {
 public:
  explicit Surface(const SurfaceSchema& schema);

  // Raise std::logic_error for a name the schema does not have.
  void define(std::string_view operation, SurfaceOperation handler);
  void defineSlice(std::string_view slice, SurfaceSlice source);

  // Names in the schema without a handler, and handlers without a schema
  // entry cannot exist (define refuses them).
  std::vector<std::string> undefined() const;

  // Raises SurfaceRefused before the handler runs when the schema refuses
  // the call; the handler's own failures pass through unchanged.
  Task<Json> call(std::string operation, Json args);
  // Sends the slice's value at once and after each change; answers the stop.
  // Raises SurfaceRefused for an unknown slice or a wrong key.
  std::function<void()> watch(const std::string& slice, const Json& key, std::function<void(const Json&)> send);

 private:
  const SurfaceSchema& schema_;
  std::map<std::string, SurfaceOperation, std::less<>> operations_;
  std::map<std::string, SurfaceSlice, std::less<>> slices_;
};

}  // namespace velna::core
