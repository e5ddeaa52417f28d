#pragma once
// The application-wide database handle and the start-up task that opens the database.
#include <memory>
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

// Empty until the start-up task has opened the database and created the schema; written once.
class Db {
 public:
  Result<PoolHandle> pool() const;
  void set_pool(PoolHandle pool);

 private:
  mutable std::shared_mutex lock_;
  std::optional<PoolHandle> pool_slot_;
};

extern const char* const kSchemaStatements[5];

// Opens the database in the application data directory and creates the schema.
Result<void> init_db(const AppHandle& app);

// Runs `init_db` as a detached task; a failure is one line on standard error.
void start_db_init(AppHandle app);

}  // namespace talvora
