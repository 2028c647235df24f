/*
 * Binds the operations and slices named in the schema to the core's handlers, and routes the
 * page's calls and watches through them. define and defineSlice accept only names the schema knows
 * and replace any earlier binding, so undefined can list exactly the schema names still unbound.
 * call and watch first ask the schema to check the request, then look up the binding, and turn
 * both kinds of refusal into SurfaceRefused. The schema is held by reference and must outlive the
 * surface.
 */
#include "core/surface/surface.h"

namespace velna::core {

Surface::Surface(const SurfaceSchema& schema) : schema_(schema) {}

void Surface::define(std::string_view operation, SurfaceOperation handler) {
  if (!schema_.hasOperation(operation)) throw std::logic_error("no schema entry for " + std::string(operation));
  operations_.insert_or_assign(std::string(operation), std::move(handler));
}

void Surface::defineSlice(std::string_view slice, SurfaceSlice source) {
  if (!schema_.hasSlice(slice)) throw std::logic_error("no schema entry for " + std::string(slice));
  slices_.insert_or_assign(std::string(slice), std::move(source));
}

// Operations come first, then slices, each in the schema's sorted name order; an empty result
// means every schema name is bound.
std::vector<std::string> Surface::undefined() const {
  std::vector<std::string> missing;
  for (const auto& name : schema_.operations()) {
    if (!operations_.contains(name)) missing.push_back(name);
  }
  for (const auto& name : schema_.slices()) {
    if (!slices_.contains(name)) missing.push_back(name);
  }
  return missing;
}

// operation and args are taken by value, so they live in the coroutine frame across the suspension
// at co_await.
Task<Json> Surface::call(std::string operation, Json args) {
  if (auto refused = schema_.checkCall(operation, args)) throw SurfaceRefused(*refused);
  const auto found = operations_.find(operation);
  if (found == operations_.end()) throw SurfaceRefused("The core operation " + operation + " is not available yet.");
  // The handler may be replaced while it runs; the call keeps its own copy.
  const SurfaceOperation handler = found->second;
  Task<Json> running = handler(std::move(args));  // a named local: see the style guide on temporaries
  co_return co_await running;
}

std::function<void()> Surface::watch(const std::string& slice, const Json& key, std::function<void(const Json&)> send) {
  if (auto refused = schema_.checkWatch(slice, key)) throw SurfaceRefused(*refused);
  const auto found = slices_.find(slice);
  if (found == slices_.end()) throw SurfaceRefused("The core slice " + slice + " is not available yet.");
  const SurfaceSlice& source = found->second;
  send(source.value(key));
  // The change callback holds its own copies of source.value, key and send, so it does not reach
  // back into the slices_ entry when it fires.
  return source.watch(key, [value = source.value, key, send = std::move(send)] { send(value(key)); });
}

}  // namespace velna::core
