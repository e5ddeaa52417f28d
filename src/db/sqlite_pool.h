#pragma once
// A small connection pool over SQLite: at most a fixed number of connections, callers served
// first come first served, a 30 s wait for a free connection, idle and age limits, and typed
// column reads that fail on a value of another storage class.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace talvora {

inline constexpr char kPoolTimedOut[] = "pool timed out while waiting for an open connection";
// How long a statement waits for another connection's (or program's) lock on the file.
inline constexpr std::chrono::milliseconds kBusyWait{5000};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

// Which file a path names: a file put in its place (a restore, a sync tool's rename) is
// another file, though the name is the same.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// None when nothing can be found at the path.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// One open database connection.
class SqliteConnection {
 public:
  static Result<std::unique_ptr<SqliteConnection>> open(const std::filesystem::path& path);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  sqlite3* raw() const { return db_; }
  bool is_alive() const;
  std::chrono::steady_clock::time_point created_at() const { return created_at_; }
  // The file found at the path just after opening it.
  const std::optional<FileIdentity>& file() const { return file_; }
  // Called with the extended result code of a failed statement. A connection that could not
  // write because its file was read-only (or removed), or that opened read-only, stays so even
  // once the file is writable again: it is closed when given back instead of being lent again.
  void note_failure(int extended_code);
  bool unfit() const { return unfit_; }

 private:
  SqliteConnection(sqlite3* db, std::optional<FileIdentity> file);
  sqlite3* db_;
  std::chrono::steady_clock::time_point created_at_;
  std::optional<FileIdentity> file_;
  bool unfit_ = false;
};

// The current row of a running statement, read by column position.
class RowReader {
 public:
  explicit RowReader(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> text_or_null(int column) const;
  Result<std::int64_t> integer(int column) const;
  Result<bool> flag(int column) const;  // stored as 0/1; any non-zero integer reads as true

 private:
  sqlite3_stmt* stmt_;
};

class SqlitePool;

// A connection lent by the pool; returned when this is dropped.
class PooledConnection {
 public:
  PooledConnection(std::shared_ptr<SqlitePool> pool, std::unique_ptr<SqliteConnection> conn);
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&&) noexcept = default;
  ~PooledConnection();

  // Runs one statement; `on_row` sees each row and can stop the statement with an error.
  Result<void> query(const std::string& sql, const std::vector<SqlValue>& params,
                     const std::function<Result<void>(const RowReader&)>& on_row);
  // Runs one statement without rows; gives the number of rows changed.
  Result<std::int64_t> execute(const std::string& sql, const std::vector<SqlValue>& params = {});
  // The same, waiting up to `busy_wait` instead of kBusyWait for a lock held on the file.
  Result<std::int64_t> execute(const std::string& sql, const std::vector<SqlValue>& params,
                               std::chrono::milliseconds busy_wait);

 private:
  std::shared_ptr<SqlitePool> pool_;
  std::unique_ptr<SqliteConnection> conn_;
};

struct PoolOptions {
  std::size_t max_connections = 4;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1800};
  // Run in order on a file that the pool creates, the first time or again after the file or its
  // folder was removed, before the connection is lent: what is written there lands in a whole
  // database. Statements that only create what is missing.
  std::span<const char* const> schema{};
};

class SqlitePool : public std::enable_shared_from_this<SqlitePool> {
 public:
  // Opens the pool and its first connection, creating the file (and its folder) when missing.
  static Result<std::shared_ptr<SqlitePool>> open(const std::filesystem::path& path,
                                                  PoolOptions options = {});

  // A connection to the file now at the path. With nothing there (removed while the program
  // runs), the connections to the removed file are closed and the folder, the file and the
  // schema are made again: what was removed is not read, nor written where nobody will find it.
  Result<PooledConnection> acquire();

  // One statement on a connection of its own.
  Result<void> query(const std::string& sql, const std::vector<SqlValue>& params,
                     const std::function<Result<void>(const RowReader&)>& on_row);
  Result<std::int64_t> execute(const std::string& sql, const std::vector<SqlValue>& params = {});
  Result<std::int64_t> execute(const std::string& sql, const std::vector<SqlValue>& params,
                               std::chrono::milliseconds busy_wait);

  SqlitePool(std::filesystem::path path, PoolOptions options);

 private:
  friend class PooledConnection;
  struct Idle {
    std::unique_ptr<SqliteConnection> conn;
    std::chrono::steady_clock::time_point since;
  };
  void give_back(std::unique_ptr<SqliteConnection> conn);
  // With `mutex_` held. `at_path` is the file now at the pool's path, if any: a connection to
  // another file (the one at the path was replaced or removed) is closed rather than lent.
  std::unique_ptr<SqliteConnection> take_usable_idle(const std::optional<FileIdentity>& at_path);
  // Without `mutex_`: the folder and the file, made when missing.
  Result<std::unique_ptr<SqliteConnection>> open_connection() const;
  // Without `mutex_`: the schema on a file this pool created, until it has all been run once.
  Result<void> complete_schema(PooledConnection& conn);

  const std::filesystem::path path_;
  const PoolOptions options_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<Idle> idle_;
  std::deque<std::uint64_t> waiting_;  // tickets, so waiters are served in arrival order
  std::uint64_t next_ticket_ = 0;
  std::size_t open_count_ = 0;
  bool schema_pending_ = false;  // a file was created here and its schema is not complete yet
};

using PoolHandle = std::shared_ptr<SqlitePool>;

}  // namespace talvora
