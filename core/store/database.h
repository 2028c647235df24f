// The per-user key-value database: one SQLite file per database name in the
// data folder, with one table `kv` (text key, encoded value), in WAL mode.
// Every operation is one transaction. SQLite runs on the executor given at
// open, one operation at a time and in the order operations were started;
// the awaiting coroutine resumes on the event loop.
//
// A Database is a shared handle: copies use the same connection, which is
// closed when the last copy (and the last operation under way) is gone.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/runtime/blocking_call.h"
#include "core/runtime/task.h"
#include "core/store/value.h"

namespace velna::core {

// The database itself failed (cannot be opened, is not a database, the disk
// is full, it is locked by another process for too long).
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct DatabaseOptions {
  // How long an operation waits for a lock held by another connection.
  int busyTimeoutMs = 5000;
};

class Database {
 public:
  static constexpr int kVersion = 1;

  // "velna-" followed by the user id.
  static std::string nameFor(std::string_view userId);
  // The file of a database: its name with every byte other than letters,
  // digits, '-' and '_' written as %XX (user ids are opaque texts and must
  // not reach outside the folder), then ".sqlite".
  static std::filesystem::path fileFor(const std::filesystem::path& folder, std::string_view name);

  // Creates the folder, the file (readable by the user only) and the table
  // when missing. Raises StoreError, also for a database of a newer version.
  static Task<Database> open(std::filesystem::path folder, std::string name, Executor executor,
                             DatabaseOptions options = {});
  // Whether the database's file exists; nothing when the folder cannot be
  // looked at.
  static Task<std::optional<bool>> exists(std::filesystem::path folder, std::string name, Executor executor);
  // Removes the database's files. Completes whether that worked or not; a
  // handle still open keeps working on the removed file until it is closed.
  static Task<void> destroy(std::filesystem::path folder, std::string name, Executor executor);

  // Keys are UTF-8 texts (ValueError otherwise). Storage failures raise
  // StoreError; a stored value that does not decode reads as absent.
  Task<std::optional<Value>> get(std::string key);
  Task<void> set(std::string key, Value value);
  // Stores only when the key is absent; true when it stored.
  Task<bool> add(std::string key, Value value);
  Task<void> remove(std::string key);
  // Every key that begins with `prefix`, in key order (the code-point order
  // of the texts).
  Task<std::vector<std::string>> keys(std::string prefix);
  // Keys and decodable values under `prefix`, in key order, read in one
  // transaction.
  Task<std::vector<std::pair<std::string, Value>>> entries(std::string prefix);
  // Completes once every operation started before it has finished.
  Task<void> sync();

  const std::string& name() const { return name_; }

  struct Connection;  // defined in database.cpp

 private:
  Database(std::shared_ptr<Connection> connection, Executor serial, std::string name);
  std::shared_ptr<Connection> connection_;
  Executor serial_;
  std::string name_;
};

}  // namespace velna::core
