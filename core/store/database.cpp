/*
 * Keeps a key-value store in one SQLite file per name, in write-ahead-log mode, with a single `kv`
 * table. Database::open builds a serial executor and opens the connection on it. Every later get,
 * set, add, remove or scan runs on that same executor through BlockingCall, sharing one Connection
 * and its prepared statements, so calls never overlap. Keys must be UTF-8, and prefix listings are
 * range queries on the key.
 */
#include "core/store/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <system_error>

#include "core/runtime/blocking_call.h"
#include "core/store/serial_executor.h"

namespace velna::core {

namespace {

// The smallest text above every valid UTF-8 continuation of a prefix: no
// UTF-8 sequence starts with a byte above F4, nor with F4 followed by a byte
// above 8F.
constexpr std::string_view kPastEveryContinuation = "\xf4\x90";

// Runs before the job is queued, so a bad key throws in the caller without touching the
// connection.
void checkKey(const std::string& key) {
  if (!isUtf8(key)) throw ValueError("A store key must be UTF-8.");
}

// The handle is null only when sqlite3_open_v2 could not allocate one.
[[noreturn]] void fail(sqlite3* db, const char* what) {
  throw StoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Owns one prepared statement; finalizing a null handle is a no-op in SQLite.
struct Statement {
  sqlite3_stmt* handle = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(handle); }
};

// Leaves a prepared statement ready for its next use however the use ends.
class Use {
 public:
  // The destructor resets and clears bindings even when a step throws, so the next use of the
  // shared statement starts clean.
  explicit Use(Statement& statement) : statement_(statement.handle) {}
  ~Use() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  sqlite3_stmt* operator*() const { return statement_; }

 private:
  sqlite3_stmt* statement_;
};

// SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before the step.
void bindText(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Reading as a blob avoids any text conversion. The length is taken after the pointer, as SQLite
// requires. An empty value can give a null pointer, which becomes "".
std::string_view columnText(sqlite3_stmt* statement, int index) {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_blob(statement, index));
  return {data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, index))};
}

}  // namespace

struct Database::Connection {
  sqlite3* db = nullptr;
  Statement select, upsert, insert, erase, listKeys, listEntries;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    // Statements first: a connection with live statements does not close.
    for (Statement* statement : {&select, &upsert, &insert, &erase, &listKeys, &listEntries}) {
      // Handles are nulled as they are finalized, so each Statement's own destructor later
      // finalizes null.
      sqlite3_finalize(std::exchange(statement->handle, nullptr));
    }
    sqlite3_close_v2(db);
  }

  void execute(const char* sql, const char* what) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, what);
  }

  void prepare(Statement& statement, const char* sql) {
    // The persistent flag tells SQLite these statements live as long as the connection.
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement.handle, nullptr) != SQLITE_OK) {
      fail(db, "The local database could not be opened");
    }
  }

  // user_version is 0 in a database that has never been set up.
  int version() {
    Statement statement;
    prepare(statement, "PRAGMA user_version");
    if (sqlite3_step(statement.handle) != SQLITE_ROW) fail(db, "The local database could not be opened");
    return sqlite3_column_int(statement.handle, 0);
  }

  void open(const std::filesystem::path& file, const DatabaseOptions& options) {
    // Made by hand first so that it is private from the start; SQLite gives
    // its -wal and -shm files the same permissions.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The descriptor only creates the file with mode 0600 and is closed at once; SQLite opens it
    // again by path.
    if (fd < 0) {
      throw StoreError("The local database could not be opened: " + std::system_category().message(errno));
    }
    ::close(fd);
    // NOMUTEX leaves locking to the caller; every use of the connection is queued on the one
    // serial executor.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      fail(db, "The local database could not be opened");
    }
    sqlite3_extended_result_codes(db, 1);
    // Waits up to busyTimeoutMs for another connection's lock instead of failing at once.
    sqlite3_busy_timeout(db, options.busyTimeoutMs);
    {
      Statement wal;
      prepare(wal, "PRAGMA journal_mode=WAL");
      if (sqlite3_step(wal.handle) != SQLITE_ROW || columnText(wal.handle, 0) != "wal") {
        fail(db, "The local database could not use write-ahead logging");
      }
    }
    // In WAL mode NORMAL never corrupts the file: a crash of the program
    // loses nothing committed, a power cut at most the last commits.
    execute("PRAGMA synchronous=NORMAL", "The local database could not be opened");
    // Taking the write lock before reading the version makes the check and the table creation one
    // step against other connections.
    execute("BEGIN IMMEDIATE", "The local database could not be opened");
    try {
      const int found = version();
      if (found > kVersion) throw StoreError("The local database was made by a newer version of Velna.");
      if (found < kVersion) {
        execute("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) WITHOUT ROWID",
                "The local database could not be created");
        execute("PRAGMA user_version=1", "The local database could not be created");
      }
      execute("COMMIT", "The local database could not be created");
    } catch (...) {
      // Any failure, including the too-new version, rolls back before the error propagates.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    // Statements are prepared only after the table exists, since preparing against a missing table
    // fails.
    prepare(select, "SELECT value FROM kv WHERE key = ?1");
    prepare(upsert, "INSERT INTO kv (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    // DO NOTHING leaves an existing key alone and reports 0 changes, which is how `add` detects a
    // duplicate.
    prepare(insert, "INSERT INTO kv (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO NOTHING");
    prepare(erase, "DELETE FROM kv WHERE key = ?1");
    // Prefix "a/" scans keys from "a/" up to, but not including, "a/\xf4\x90".
    prepare(listKeys, "SELECT key FROM kv WHERE key >= ?1 AND key < ?2 ORDER BY key");
    prepare(listEntries, "SELECT key, value FROM kv WHERE key >= ?1 AND key < ?2 ORDER BY key");
  }

  std::optional<Value> read(const std::string& key) {
    Use use(select);
    bindText(*use, 1, key);
    const int result = sqlite3_step(*use);
    // No row means the key is absent. A row whose value fails decodeValue is returned as empty as
    // well.
    if (result == SQLITE_DONE) return std::nullopt;
    if (result != SQLITE_ROW) fail(db, "The local database could not be read");
    return decodeValue(columnText(*use, 0));
  }

  // One statement is one transaction: it is all there or not at all.
  int write(Statement& statement, const std::string& key, const std::string& encoded) {
    Use use(statement);
    bindText(*use, 1, key);
    // SQLITE_STATIC does not copy; `encoded` outlives the step, and Use clears the binding
    // afterwards.
    sqlite3_bind_blob(*use, 2, encoded.data(), static_cast<int>(encoded.size()), SQLITE_STATIC);
    if (sqlite3_step(*use) != SQLITE_DONE) fail(db, "The local database could not be written");
    // 1 when a row was inserted or updated, 0 when the insert did nothing.
    return sqlite3_changes(db);
  }

  void remove(const std::string& key) {
    Use use(erase);
    bindText(*use, 1, key);
    if (sqlite3_step(*use) != SQLITE_DONE) fail(db, "The local database could not be written");
  }

  template <class Row>
  void scan(Statement& statement, const std::string& prefix, Row row) {
    Use use(statement);
    const std::string end = prefix + std::string(kPastEveryContinuation);
    bindText(*use, 1, prefix);
    bindText(*use, 2, end);
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(*use)) == SQLITE_ROW) row(*use);
    // Anything that ends the loop other than SQLITE_DONE is an error, even after rows were
    // delivered.
    if (result != SQLITE_DONE) fail(db, "The local database could not be read");
  }
};

Database::Database(std::shared_ptr<Connection> connection, Executor serial, std::string name)
    : connection_(std::move(connection)), serial_(std::move(serial)), name_(std::move(name)) {}

std::string Database::nameFor(std::string_view userId) { return "velna-" + std::string(userId); }

// Letters, digits, '-' and '_' pass through; every other byte becomes %XX, so "velna-a.b" becomes
// "velna-a%2Eb.sqlite" and no name yields a path separator.
std::filesystem::path Database::fileFor(const std::filesystem::path& folder, std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string file;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '_') {
      file.push_back(c);
    } else {
      file += {'%', kHex[byte >> 4], kHex[byte & 0xf]};
    }
  }
  return folder / (file + ".sqlite");
}

Task<Database> Database::open(std::filesystem::path folder, std::string name, Executor executor,
                              DatabaseOptions options) {
  // The serial executor is created here and kept by the Database, so every later call queues
  // behind the open.
  Executor serial = SerialExecutor(std::move(executor)).executor();
  BlockingCall call(serial, [folder, name, options] {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw StoreError("The local database could not be opened: " + error.message());
    auto opened = std::make_shared<Connection>();
    opened->open(fileFor(folder, name), options);
    return opened;
  });
  auto connection = co_await call;
  co_return Database(std::move(connection), std::move(serial), std::move(name));
}

// Returns nullopt when the filesystem cannot answer, rather than guessing false. It runs on the
// plain executor because it never touches a connection.
Task<std::optional<bool>> Database::exists(std::filesystem::path folder, std::string name, Executor executor) {
  BlockingCall call(std::move(executor), [file = fileFor(folder, name)]() -> std::optional<bool> {
    std::error_code error;
    const bool found = std::filesystem::exists(file, error);
    if (error) return std::nullopt;
    return found;
  });
  co_return co_await call;
}

Task<void> Database::destroy(std::filesystem::path folder, std::string name, Executor executor) {
  BlockingCall call(std::move(executor), [file = fileFor(folder, name)] {
    // Removes the main file and its WAL, shared-memory and journal side files; a missing file is
    // not an error.
    for (const char* suffix : {"-wal", "-shm", "-journal", ""}) {
      std::error_code ignored;
      std::filesystem::remove(file.string() + suffix, ignored);
    }
  });
  co_await call;
}

Task<std::optional<Value>> Database::get(std::string key) {
  checkKey(key);
  BlockingCall call(serial_, [connection = connection_, key = std::move(key)] { return connection->read(key); });
  co_return co_await call;
}

Task<void> Database::set(std::string key, Value value) {
  checkKey(key);
  BlockingCall call(serial_, [connection = connection_, key = std::move(key), value = std::move(value)] {
    connection->write(connection->upsert, key, encodeValue(value));
  });
  co_await call;
}

Task<bool> Database::add(std::string key, Value value) {
  checkKey(key);
  BlockingCall call(serial_, [connection = connection_, key = std::move(key), value = std::move(value)] {
    // True only when the key was new and the row was inserted.
    return connection->write(connection->insert, key, encodeValue(value)) > 0;
  });
  co_return co_await call;
}

Task<void> Database::remove(std::string key) {
  checkKey(key);
  BlockingCall call(serial_, [connection = connection_, key = std::move(key)] { connection->remove(key); });
  co_await call;
}

Task<std::vector<std::string>> Database::keys(std::string prefix) {
  checkKey(prefix);
  BlockingCall call(serial_, [connection = connection_, prefix = std::move(prefix)] {
    std::vector<std::string> found;
    connection->scan(connection->listKeys, prefix,
                     [&](sqlite3_stmt* row) { found.emplace_back(columnText(row, 0)); });
    return found;
  });
  co_return co_await call;
}

Task<std::vector<std::pair<std::string, Value>>> Database::entries(std::string prefix) {
  checkKey(prefix);
  BlockingCall call(serial_, [connection = connection_, prefix = std::move(prefix)] {
    std::vector<std::pair<std::string, Value>> found;
    connection->scan(connection->listEntries, prefix, [&](sqlite3_stmt* row) {
      // Rows whose value does not decode are skipped rather than failing the listing.
      if (auto value = decodeValue(columnText(row, 1))) found.emplace_back(columnText(row, 0), std::move(*value));
    });
    return found;
  });
  co_return co_await call;
}

// The empty job finishes only after every job queued before it on the serial executor, so awaiting
// it waits for all earlier calls.
Task<void> Database::sync() {
  BlockingCall call(serial_, [] {});
  co_await call;
}

}  // namespace velna::core
