#include "db/db.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/runtime.h"

namespace talvora {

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

Result<PoolHandle> Db::pool() const {
  std::shared_lock lock(lock_);
  if (!pool_slot_) return make_error(kDbNotInitialized);
  return *pool_slot_;
}

void Db::set_pool(PoolHandle pool) {
  std::unique_lock lock(lock_);
  pool_slot_ = std::move(pool);
}

namespace {

Result<void> create_data_directory(const std::filesystem::path& dir) {
  return runtime::spawn_blocking([dir]() -> Result<void> {
           std::error_code ec;
           std::filesystem::create_directories(dir, ec);
           if (ec) return make_error(ec.message());
           return {};
         })
      .get();
}

}  // namespace

Result<void> init_db(const AppHandle& app) {
  if (!app.backend()->state().has<Db>()) return {};
  auto dir = app.app_data_dir();
  if (!dir) return std::move(dir).take_error();
  if (auto made = create_data_directory(*dir); !made) return made;

  auto pool =
      SqlitePool::open(*dir / kDbFileName, PoolOptions{.max_connections = kDbMaxConnections});
  if (!pool) return std::move(pool).take_error();
  for (const char* statement : kSchemaStatements) {
    if (auto done = (*pool)->execute(statement); !done) return std::move(done).take_error();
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
