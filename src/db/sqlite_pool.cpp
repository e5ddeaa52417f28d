/*
 * Runs SQL on SQLite connections that callers borrow and give back. SqlitePool::acquire queues the
 * caller, lends an idle connection that still fits the file at the path or opens a new one, and
 * completes a pending schema first. Statements then go through run_statement, which binds
 * parameters, steps the rows past a RowReader and notes a failed prepare or step on the
 * connection. Dropping the PooledConnection calls give_back, which keeps or closes the connection
 * and wakes the waiters. The idle list, queue, open count and schema flag are guarded by mutex_,
 * which is not held while a file is opened or a caller's statement runs.
 */
#include "db/sqlite_pool.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace talvora {
namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

Error mismatched(int column, const char* expected, int found) {
  return make_error(
      fmt::format("error occurred while decoding column {}: mismatched types; "
                  "expected {}, found {}",
                  column, expected, storage_class_name(found)));
}

// SQLite keeps only the latest error of a connection, so this must run before another call on `db`
// replaces the message.
Error sqlite_error(sqlite3* db) {
  return make_error(sqlite3_errmsg(db));
}

class StatementGuard {
 public:
  explicit StatementGuard(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~StatementGuard() { sqlite3_finalize(stmt_); }
  StatementGuard(const StatementGuard&) = delete;
  StatementGuard& operator=(const StatementGuard&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

Result<void> bind_all(sqlite3* db, sqlite3_stmt* stmt, const std::vector<SqlValue>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1: params[0] goes to ?1, params[5] to ?6.
    const int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    if (const auto* text = std::get_if<std::string>(&params[i])) {
      // The explicit length keeps text with NUL bytes whole; SQLITE_TRANSIENT makes SQLite take
      // its own copy, so the binding does not depend on how long `params` lives.
      rc = sqlite3_bind_text(stmt, index, text->data(), static_cast<int>(text->size()),
                             SQLITE_TRANSIENT);
    } else if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
      rc = sqlite3_bind_int64(stmt, index, *number);
    } else {
      rc = sqlite3_bind_null(stmt, index);
    }
    if (rc != SQLITE_OK) return sqlite_error(db);
  }
  return {};
}

// The statement's failure, noted on its connection.
Error statement_error(SqliteConnection& conn) {
  conn.note_failure(sqlite3_extended_errcode(conn.raw()));
  return sqlite_error(conn.raw());
}

// Steps until the statement is done, fails, or `on_row` returns an error. A null `on_row` means
// that rows are stepped past unread, so the statement still runs to its end.
Result<void> run_statement(SqliteConnection& conn, const std::string& sql,
                           const std::vector<SqlValue>& params,
                           const std::function<Result<void>(const RowReader&)>* on_row) {
  sqlite3* db = conn.raw();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    // A failed prepare leaves `raw` null, so there is nothing to finalize on this path.
    return statement_error(conn);
  }
  StatementGuard stmt(raw);
  if (auto bound = bind_all(db, stmt.get(), params); !bound) return bound;
  // One reader serves the whole loop: it holds just the statement, so what it reads changes with
  // each step.
  RowReader reader(stmt.get());
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return statement_error(conn);
    if (on_row) {
      if (auto taken = (*on_row)(reader); !taken) return taken;
    }
  }
}

}  // namespace

// ---- SqliteConnection

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// The age that max_lifetime limits counts from here, however often the connection is lent.
SqliteConnection::SqliteConnection(sqlite3* db, std::optional<FileIdentity> file)
    : db_(db), created_at_(std::chrono::steady_clock::now()), file_(file) {}

SqliteConnection::~SqliteConnection() {
  sqlite3_close_v2(db_);
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::open(
    const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so one thread at a time may use it;
  // the pool keeps to this by lending a connection to one holder.
  const int rc = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the message and must be closed.
    // Without one, the text comes from the code alone, and closing null does nothing.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return make_error(std::move(message));
  }
  // Writers on other connections hold the file lock briefly; wait for them instead of failing.
  sqlite3_busy_timeout(db, static_cast<int>(kBusyWait.count()));
  // The identity is taken after the open because the open may just have created the file.
  std::unique_ptr<SqliteConnection> conn(new SqliteConnection(db, file_identity(path)));
  // SQLite opens a file it may not write read-only instead: good for this one use, but kept, it
  // would refuse writes after the file became writable again.
  if (sqlite3_db_readonly(db, "main") == 1) conn->unfit_ = true;
  return conn;
}

// The low byte of an extended code is its primary code: SQLITE_READONLY_DBMOVED is 1032, and 1032
// & 0xff gives 8, SQLITE_READONLY.
void SqliteConnection::note_failure(int extended_code) {
  // The whole family: a read-only file or folder, and a file removed under the connection.
  if ((extended_code & 0xff) == SQLITE_READONLY) unfit_ = true;
}

bool SqliteConnection::is_alive() const {
  return sqlite3_exec(db_, "SELECT 1", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// ---- RowReader

Result<std::string> RowReader::text(int column) const {
  // The type is asked before the value is fetched, since a conversion by SQLite would make it
  // meaningless. Nothing is converted here: an integer 5 in the column is an error, not "5".
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_TEXT) return mismatched(column, "TEXT", type);
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::optional<std::string>> RowReader::text_or_null(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>();
  auto value = text(column);
  if (!value) return std::move(value).take_error();
  return std::optional<std::string>(std::move(value).value());
}

Result<std::int64_t> RowReader::integer(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_INTEGER) return mismatched(column, "INTEGER", type);
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<bool> RowReader::flag(int column) const {
  auto value = integer(column);
  if (!value) return std::move(value).take_error();
  return *value != 0;
}

// ---- PooledConnection

PooledConnection::PooledConnection(std::shared_ptr<SqlitePool> pool,
                                   std::unique_ptr<SqliteConnection> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

// A moved-from object holds neither pointer, so a connection that was passed on is given back
// once, by its last holder.
PooledConnection::~PooledConnection() {
  if (pool_ && conn_) pool_->give_back(std::move(conn_));
}

Result<void> PooledConnection::query(const std::string& sql, const std::vector<SqlValue>& params,
                                     const std::function<Result<void>(const RowReader&)>& on_row) {
  return run_statement(*conn_, sql, params, &on_row);
}

Result<std::int64_t> PooledConnection::execute(const std::string& sql,
                                               const std::vector<SqlValue>& params) {
  if (auto done = run_statement(*conn_, sql, params, nullptr); !done) {
    return std::move(done).take_error();
  }
  // The count belongs to the connection and the next data change on it overwrites it, so it is
  // read before the connection can be lent again.
  return static_cast<std::int64_t>(sqlite3_changes64(conn_->raw()));
}

Result<std::int64_t> PooledConnection::execute(const std::string& sql,
                                               const std::vector<SqlValue>& params,
                                               std::chrono::milliseconds busy_wait) {
  // The timeout is a setting of the connection, not of the statement. It is put back whether or
  // not the statement succeeded, or the next borrower would inherit it. A wait of 0 makes a locked
  // file fail at once.
  sqlite3_busy_timeout(conn_->raw(), static_cast<int>(busy_wait.count()));
  auto done = execute(sql, params);
  sqlite3_busy_timeout(conn_->raw(), static_cast<int>(kBusyWait.count()));
  return done;
}

// ---- SqlitePool

SqlitePool::SqlitePool(std::filesystem::path path, PoolOptions options)
    : path_(std::move(path)), options_(options) {}

Result<std::shared_ptr<SqlitePool>> SqlitePool::open(const std::filesystem::path& path,
                                                     PoolOptions options) {
  // The pool must be owned by a shared_ptr before acquire runs, because acquire calls
  // shared_from_this.
  auto pool = std::make_shared<SqlitePool>(path, options);
  // The first connection opens (or creates) the file now, so a bad path fails here.
  auto first = pool->acquire();
  if (!first) return std::move(first).take_error();
  return pool;
}

// Tries the most recently returned connection first and discards unfit ones until one passes;
// older entries behind a good one are not examined. With the default options, 601 s idle is
// expired and exactly 600 s is not.
std::unique_ptr<SqliteConnection> SqlitePool::take_usable_idle(
    const std::optional<FileIdentity>& at_path) {
  const auto now = std::chrono::steady_clock::now();
  while (!idle_.empty()) {
    Idle entry = std::move(idle_.back());
    idle_.pop_back();
    const bool expired = now - entry.since > options_.idle_timeout ||
                         now - entry.conn->created_at() > options_.max_lifetime;
    // Writes there would go into a file nobody will read again, and reads would show what the
    // user replaced or removed.
    const bool replaced = entry.conn->file() != at_path;
    // The liveness query comes last, so no SQL runs on a connection that is dropped anyway.
    if (!expired && !replaced && entry.conn->is_alive()) return std::move(entry.conn);
    --open_count_;  // closed as it goes out of scope
  }
  return nullptr;
}

Result<PooledConnection> SqlitePool::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  waiting_.push_back(ticket);
  const auto deadline = std::chrono::steady_clock::now() + options_.acquire_timeout;
  // Both parts are needed: with tickets 7 and 8 waiting, a freed connection wakes both, but 8
  // sleeps on until 7 has left the front.
  auto my_turn = [&] {
    return waiting_.front() == ticket && (!idle_.empty() || open_count_ < options_.max_connections);
  };
  if (!freed_.wait_until(lock, deadline, my_turn)) {
    // A ticket left behind would reach the front and block everyone after it. Removing it may put
    // another waiter in front, hence the wake-up.
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
    freed_.notify_all();
    return make_error(kPoolTimedOut);
  }
  waiting_.pop_front();
  const auto at_path = file_identity(path_);
  auto conn = take_usable_idle(at_path);
  if (!conn) {
    // The slot is counted before the lock is released, so others cannot exceed max_connections
    // during the open; a failed open gives it back.
    ++open_count_;
    // This relies on the look at the path made before opening, since the open creates the file.
    if (!at_path && !options_.schema.empty()) schema_pending_ = true;
    lock.unlock();
    auto opened = open_connection();
    if (!opened) {
      lock.lock();
      --open_count_;
      freed_.notify_all();
      return std::move(opened).take_error();
    }
    conn = std::move(opened).value();
  } else {
    lock.unlock();
  }
  freed_.notify_all();
  // Wrapping the connection before the schema runs means that a failure there still gives it back.
  // That path locks mutex_, so the lock must already be released.
  PooledConnection lent(shared_from_this(), std::move(conn));
  if (auto completed = complete_schema(lent); !completed) return std::move(completed).take_error();
  return lent;
}

Result<std::unique_ptr<SqliteConnection>> SqlitePool::open_connection() const {
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (ec) return make_error(ec.message());
  return SqliteConnection::open(path_);
}

// Runs on the lent connection directly, as going through the pool's execute would acquire again
// and end up here. If the second of three statements fails, the flag stays set and the next
// acquire starts over from the first.
Result<void> SqlitePool::complete_schema(PooledConnection& conn) {
  {
    std::lock_guard lock(mutex_);
    if (!schema_pending_) return {};
  }
  // Two callers may both run it: each statement only creates what is missing.
  for (const char* statement : options_.schema) {
    if (auto done = conn.execute(statement); !done) return std::move(done).take_error();
  }
  std::lock_guard lock(mutex_);
  schema_pending_ = false;
  return {};
}

void SqlitePool::give_back(std::unique_ptr<SqliteConnection> conn) {
  {
    std::lock_guard lock(mutex_);
    if (conn->unfit()) {
      --open_count_;  // closed as it goes out of scope
    } else {
      idle_.push_back(Idle{std::move(conn), std::chrono::steady_clock::now()});
    }
  }
  // Everyone is woken because only the front ticket may proceed, and a single wake-up could reach
  // another waiter.
  freed_.notify_all();
}

// The connection stays lent until the last row is handled, so an `on_row` that uses the same pool
// needs a second one.
Result<void> SqlitePool::query(const std::string& sql, const std::vector<SqlValue>& params,
                               const std::function<Result<void>(const RowReader&)>& on_row) {
  auto conn = acquire();
  if (!conn) return std::move(conn).take_error();
  return conn->query(sql, params, on_row);
}

Result<std::int64_t> SqlitePool::execute(const std::string& sql,
                                         const std::vector<SqlValue>& params) {
  auto conn = acquire();
  if (!conn) return std::move(conn).take_error();
  return conn->execute(sql, params);
}

Result<std::int64_t> SqlitePool::execute(const std::string& sql,
                                         const std::vector<SqlValue>& params,
                                         std::chrono::milliseconds busy_wait) {
  auto conn = acquire();
  if (!conn) return std::move(conn).take_error();
  return conn->execute(sql, params, busy_wait);
}

}  // namespace talvora
