/*
 * Opens the SQLite database at start-up and keeps its pool in Db for the command tasks. init_db
 * makes the folder, opens the pool and runs the schema; on success the pool goes into the slot, on
 * failure the folder and the reason are kept. Later calls of Db::pool then retry through reopen
 * until one succeeds. The slot, the retry data and the problem text each have their own mutex.
 */
#include "db/db.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/runtime.h"
#include "db/open_problem.h"

namespace talvora {

// The statements run in array order, so each index comes after its table. IF NOT EXISTS lets them
// run at every opening without touching existing tables.
const char* const kSchemaStatements[5] = {
    "CREATE TABLE IF NOT EXISTS settings (\n"
    "            key TEXT PRIMARY KEY,\n"
    "            value TEXT NOT NULL\n"
    "         )",
    "CREATE TABLE IF NOT EXISTS history (\n"
    "            id TEXT PRIMARY KEY,\n"
    "            text TEXT NOT NULL,\n"
    "            engine TEXT NOT NULL,\n"
    "            model TEXT,\n"
    "            language TEXT,\n"
    "            duration_ms INTEGER NOT NULL DEFAULT 0,\n"
    "            word_count INTEGER NOT NULL DEFAULT 0,\n"
    "            created_at TEXT NOT NULL,\n"
    "            injected INTEGER NOT NULL DEFAULT 0\n"
    "         )",
    "CREATE INDEX IF NOT EXISTS idx_history_created_at ON history(created_at DESC)",
    "CREATE TABLE IF NOT EXISTS dictionary (\n"
    "            id TEXT PRIMARY KEY,\n"
    "            spoken TEXT NOT NULL,\n"
    "            replacement TEXT NOT NULL,\n"
    "            case_sensitive INTEGER NOT NULL DEFAULT 0,\n"
    "            enabled INTEGER NOT NULL DEFAULT 1,\n"
    "            updated_at TEXT NOT NULL\n"
    "         )",
    "CREATE INDEX IF NOT EXISTS idx_dict_spoken ON dictionary(spoken)",
};

namespace {

Result<void> create_data_directory(const std::filesystem::path& dir) {
  // The disk work runs on the blocking pool, yet get() makes the caller wait for it. A folder that
  // already exists is no error.
  return runtime::spawn_blocking([dir]() -> Result<void> {
           std::error_code ec;
           std::filesystem::create_directories(dir, ec);
           if (ec) return make_error(ec.message());
           return {};
         })
      .get();
}

// The data directory, the pool on the file in it and the schema.
Result<PoolHandle> open_database(const std::filesystem::path& dir) {
  if (auto made = create_data_directory(dir); !made) return std::move(made).take_error();
  // The schema comes with the pool too, so that a file removed while the program runs is made
  // again whole.
  auto pool = SqlitePool::open(dir / kDbFileName, PoolOptions{.max_connections = kDbMaxConnections,
                                                              .schema = kSchemaStatements});
  if (!pool) return std::move(pool).take_error();
  for (const char* statement : kSchemaStatements) {
    if (auto done = (*pool)->execute(statement); !done) return std::move(done).take_error();
  }
  return std::move(pool).value();
}

}  // namespace

Result<PoolHandle> Db::pool() const {
  {
    // The shared lock lets callers read the slot side by side. It must be released before reopen,
    // whose store_pool locks the same mutex exclusively and would otherwise deadlock.
    std::shared_lock lock(lock_);
    if (pool_slot_) return *pool_slot_;
  }
  return reopen();
}

void Db::set_pool(PoolHandle pool) {
  store_pool(std::move(pool));
}

void Db::store_pool(PoolHandle pool) const {
  std::unique_lock lock(lock_);
  pool_slot_ = std::move(pool);
}

void Db::reopen_later(std::filesystem::path data_dir, const std::string& error) {
  note_problem(data_dir, error);
  std::lock_guard lock(reopen_mutex_);
  reopen_dir_ = std::move(data_dir);
  // The failed opening counts as an attempt: a call of pool 300 ms later gets an error at once,
  // one after 500 ms opens again.
  last_reopen_ = std::chrono::steady_clock::now();
}

std::optional<std::string> Db::problem() const {
  // With a mutex of its own, this does not wait for an opening that holds reopen_mutex_.
  std::lock_guard lock(problem_mutex_);
  return problem_;
}

void Db::note_problem(const std::filesystem::path& data_dir, const std::string& error) const {
  std::lock_guard lock(problem_mutex_);
  problem_ = describe_open_problem(data_dir / kDbFileName, error);
}

Result<PoolHandle> Db::reopen() const {
  std::unique_lock lock(reopen_mutex_, std::try_to_lock);
  // Ownership is tested first because reopen_dir_ may be read only under the mutex. No folder
  // means that no opening has failed or that a retry has already succeeded.
  if (!lock.owns_lock() || !reopen_dir_) return make_error(kDbNotInitialized);
  const auto now = std::chrono::steady_clock::now();
  if (now - last_reopen_ < kDbReopenSpacing) return make_error(kDbNotInitialized);
  // Set before the opening, so the spacing counts from the start of an attempt, not from its end.
  last_reopen_ = now;
  auto opened = open_database(*reopen_dir_);
  if (!opened) {
    note_problem(*reopen_dir_, opened.error());
    return make_error(kDbNotInitialized);
  }
  store_pool(*opened);
  // Without the folder no later call can open a second pool over the stored one.
  reopen_dir_.reset();
  std::lock_guard problem_lock(problem_mutex_);
  problem_.reset();
  return std::move(opened).value();
}

Result<void> init_db(const AppHandle& app) {
  // With no Db in the application state there is nowhere to put a pool, so nothing is opened and
  // the call succeeds.
  if (!app.backend()->state().has<Db>()) return {};
  auto dir = app.app_data_dir();
  if (!dir) return std::move(dir).take_error();
  auto pool = open_database(*dir);
  if (!pool) {
    // The error is copied into the Db before take_error moves it out to the caller.
    app.state<Db>().reopen_later(*dir, pool.error());
    return std::move(pool).take_error();
  }
  app.state<Db>().set_pool(std::move(pool).value());
  return {};
}

void start_db_init(AppHandle app) {
  runtime::spawn([app = std::move(app)] {
    if (auto done = init_db(app); !done) {
      std::fprintf(stderr, "[talvora] db init failed: %s\n", done.error().c_str());
    }
  });
}

}  // namespace talvora
