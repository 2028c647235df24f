/*
 * Preferences keeps every value in an in-memory map and reads only from it. The database is read
 * once at open and then written behind each set or remove by spawned persist tasks. If opening or
 * loading fails, it runs with no table, as inMemory() does. flush waits for the writes already
 * started and ignores their errors.
 */
#include "core/store/preferences.h"

#include "core/store/database.h"

namespace velna::core {

struct Preferences::State {
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> values;
  std::optional<Database> table;
};

namespace {

// Writes behind the in-memory value; a failure only costs persistence.
Task<void> persist(Database table, std::string key, std::optional<std::string> value) {
  if (value) {
    co_await table.set(std::move(key), Value(std::move(*value)));
  } else {
    co_await table.remove(std::move(key));
  }
}

}  // namespace

Task<Preferences> Preferences::open(std::filesystem::path folder, Executor executor) {
  auto state = std::make_shared<State>();
  try {
    Database table = co_await Database::open(std::move(folder), std::string(kDatabaseName), std::move(executor));
    for (auto& [key, value] : co_await table.entries("")) {
      // Only string values load; any other stored value is skipped.
      if (value.is_string()) state->values.emplace(key, value.get<std::string>());
    }
    state->table = std::move(table);
  } catch (const std::exception&) {
    // table is assigned last, so a failure leaves no table and an empty map rather than
    // half-loaded values.
    state->values.clear();
  }
  co_return Preferences(std::move(state));
}

Preferences Preferences::inMemory() { return Preferences(std::make_shared<State>()); }

std::optional<std::string> Preferences::get(std::string_view key) const {
  auto it = state_->values.find(key);
  if (it == state_->values.end()) return std::nullopt;
  return it->second;
}

void Preferences::set(std::string key, std::string value) {
  state_->values.insert_or_assign(key, value);
  // Not awaited: get sees the new value at once, and the database writes happen in the order they
  // started.
  if (state_->table) spawn(persist(*state_->table, std::move(key), std::move(value)));
}

void Preferences::remove(std::string key) {
  state_->values.erase(key);
  if (state_->table) spawn(persist(*state_->table, std::move(key), std::nullopt));
}

Task<void> Preferences::flush() {
  auto state = state_;
  if (!state->table) co_return;
  try {
    co_await state->table->sync();
  } catch (const std::exception&) {
  }
}

}  // namespace velna::core
