// Host state objects, one per type, looked up by type. Each object guards
// its own fields; the registry itself is filled at start and read after.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace velna::host {

class StateRegistry {
 public:
  // Registers `state` unless an object of the same type is already there;
  // the first registration wins. Answers the registered object.
  template <class T>
  T& manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), std::move(state));
    return *static_cast<T*>(it->second.get());
  }

  // The registered object of type T, or null.
  template <class T>
  T* find() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace velna::host
