#pragma once
// The application-wide database handle and the start-up task that opens the database.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/result.h"
#include "db/sqlite_pool.h"
#include "shell/app.h"

namespace talvora {

inline constexpr char kDbFileName[] = "talvora.sqlite";
inline constexpr std::size_t kDbMaxConnections = 4;
inline constexpr char kDbNotInitialized[] = "database not initialized";

// A failed opening is tried again by a later call of `Db::pool`, at most this often.
inline constexpr std::chrono::milliseconds kDbReopenSpacing{500};

// Empty until the start-up task has opened the database and created the schema; written once.
class Db {
 public:
  // Called by command tasks on the runtime's workers. While the slot is empty after a failed
  // opening (a full disk at the first start, say), one caller at a time opens the database
  // again, so the program does not need a restart once the cause has gone.
  Result<PoolHandle> pool() const;
  void set_pool(PoolHandle pool);
  // After a failed opening: where `pool` opens the database again, and the opening's error.
  void reopen_later(std::filesystem::path data_dir, const std::string& error);
  // While the database is not open after a failed opening: why, in the user's words (the
  // file's path and what to do). None before the first opening has ended, and once it is open.
  // Called by command tasks on the runtime's workers.
  std::optional<std::string> problem() const;

 private:
  Result<PoolHandle> reopen() const;
  // Mutable: `pool` fills the slot when it opens the database again.
  void store_pool(PoolHandle pool) const;
  void note_problem(const std::filesystem::path& data_dir, const std::string& error) const;

  mutable std::shared_mutex lock_;
  mutable std::optional<PoolHandle> pool_slot_;
  // `reopen_mutex_` guards the two below; callers that find it taken do not wait for it.
  mutable std::mutex reopen_mutex_;
  mutable std::optional<std::filesystem::path> reopen_dir_;
  mutable std::chrono::steady_clock::time_point last_reopen_{};
  mutable std::mutex problem_mutex_;
  mutable std::optional<std::string> problem_;  // under `problem_mutex_`
};

extern const char* const kSchemaStatements[5];

// Opens the database in the application data directory and creates the schema.
Result<void> init_db(const AppHandle& app);

// Runs `init_db` as a detached task; a failure is one line on standard error, and what
// `Db::problem` tells the user.
void start_db_init(AppHandle app);

}  // namespace talvora
