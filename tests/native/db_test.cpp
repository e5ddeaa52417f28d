/*
 * Tests the database from its creation up to the settings commands that use it. init_db creates
 * the folder and the schema and only then makes the pool available to commands, so any failure
 * before that leaves them answering "database not initialized". The pool tests open their own file
 * and check that at most four connections are lent at once. Helpers look into the file and change
 * it over separate SQLite connections, so what they see or plant does not pass through the pool.
 */
#include "db/db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "settings/settings_store.h"
#include "support/test_shell.h"

namespace talvora {
namespace {

using testing::TempDir;

std::vector<std::pair<std::string, std::string>> schema_of(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  std::vector<std::pair<std::string, std::string>> out;
  sqlite3_stmt* stmt = nullptr;
  // The rowid order is the order of creation, which lets callers compare entries by position with
  // the schema statements.
  sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master ORDER BY rowid", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // SQLite's pointer is valid only until the next step or finalize, so the text is copied out. A
    // null column becomes an empty string.
    auto text = [&](int c) {
      auto* p = sqlite3_column_text(stmt, c);
      return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
    };
    // Names starting with "sqlite_" belong to SQLite itself, such as the automatic indexes behind
    // primary keys, and would upset the count.
    if (text(0).rfind("sqlite_", 0) != 0) out.emplace_back(text(0), text(1));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// A failed assertion here ends only this helper, not the test that called it, so the test goes on
// with the file unchanged.
void exec_sql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_close(db);
}

TEST(Database, FirstStartCreatesDirectoryFileAndExactSchema) {
  TempDir tmp;
  const auto data_dir = tmp.path() / "nested" / "dev.talvora.app";
  auto shell = testing::make_app_shell(data_dir);
  AppHandle app(shell);
  ASSERT_TRUE(init_db(app).ok());
  ASSERT_TRUE(std::filesystem::exists(data_dir / "talvora.sqlite"));

  auto schema = schema_of(data_dir / "talvora.sqlite");
  ASSERT_EQ(schema.size(), 5u);
  const char* names[] = {"settings", "history", "idx_history_created_at", "dictionary",
                         "idx_dict_spoken"};
  // The lengths pin the statements on their own: comparing the file with kSchemaStatements alone
  // would still pass if both changed together.
  const std::size_t lengths[] = {114, 386, 77, 296, 64};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(schema[i].first, names[i]);
    // SQLite records the text from the object's name on, after its own "CREATE TABLE ".
    std::string recorded = kSchemaStatements[i];
    // Removes the 14 characters of " IF NOT EXISTS", leading space included, because SQLite does
    // not keep them in the recorded text.
    recorded.erase(recorded.find(" IF NOT EXISTS"), 14);
    EXPECT_EQ(schema[i].second, recorded);
    EXPECT_EQ(std::string(kSchemaStatements[i]).size(), lengths[i]);
  }

  // A second start changes nothing.
  exec_sql(data_dir / "talvora.sqlite", "INSERT INTO settings VALUES ('other', 'kept')");
  auto again = testing::make_app_shell(data_dir);
  ASSERT_TRUE(init_db(AppHandle(again)).ok());
  EXPECT_EQ(schema_of(data_dir / "talvora.sqlite"), schema);
}

TEST(Database, CommandsFailUntilThePoolIsStored) {
  TempDir tmp;
  auto shell = testing::make_app_shell(tmp.path());
  AppHandle app(shell);
  auto before = testing::call(app, "get_settings");
  EXPECT_FALSE(before.ok);
  EXPECT_EQ(before.text, "database not initialized");
  ASSERT_TRUE(init_db(app).ok());
  auto after = testing::call(app, "get_settings");
  EXPECT_TRUE(after.ok) << after.text;
}

TEST(Database, BrokenHistoryTableLeavesDbEmptyAndProgramRunning) {
  TempDir tmp;
  // A history table without created_at already exists, so creating it is skipped and the index on
  // that column is what fails.
  exec_sql(tmp.path() / "talvora.sqlite", "CREATE TABLE history (id TEXT)");
  auto shell = testing::make_app_shell(tmp.path());
  AppHandle app(shell);
  auto result = init_db(app);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("created_at"), std::string::npos) << result.error();
  auto schema = schema_of(tmp.path() / "talvora.sqlite");
  // The old history table comes first and settings second. The statements are not rolled back
  // together, and nothing after the failing one was run.
  ASSERT_EQ(schema.size(), 2u);
  EXPECT_EQ(schema[1].first, "settings");  // statement 1 stayed in effect
  EXPECT_EQ(testing::call(app, "get_settings").text, "database not initialized");
}

TEST(Database, UncreatableDirectoryFailsWithTheSystemText) {
  TempDir tmp;
  // A file where a folder should be: fails even for root, which ignores permissions.
  { std::ofstream(tmp.path() / "roaming") << "x"; }
  auto shell = testing::make_app_shell(tmp.path() / "roaming" / "dev.talvora.app");
  auto result = init_db(AppHandle(shell));
  ASSERT_FALSE(result.ok());
  // This is the system's text for a path that runs through a plain file, passed on without a
  // prefix.
  EXPECT_EQ(result.error(), "Not a directory");
}

TEST(Database, StartupTaskReportsOneLineAndKeepsRunning) {
  TempDir tmp;
  auto shell = testing::make_app_shell(tmp.path());
  shell->fail_data_dir = true;
  AppHandle app(shell);
  ::testing::internal::CaptureStderr();
  start_db_init(app);
  // The start-up work runs in the background, so the test waits before it collects the output; a
  // line written later would be missed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[talvora] db init failed: no home directory\n");
  EXPECT_EQ(testing::call(app, "get_settings").text, "database not initialized");
}

TEST(Pool, FifthStatementWaitsForAFreeConnection) {
  TempDir tmp;
  PoolOptions options;
  // Short enough to keep the refused fifth request quick, yet well above the 50 ms after which a
  // connection is given back below.
  options.acquire_timeout = std::chrono::milliseconds(200);
  auto pool = SqlitePool::open(tmp.path() / "p.sqlite", options);
  ASSERT_TRUE(pool.ok()) << pool.error();
  std::vector<PooledConnection> held;
  for (int i = 0; i < 4; ++i) {
    auto c = (*pool)->acquire();
    ASSERT_TRUE(c.ok());
    held.push_back(std::move(c).value());
  }
  auto fifth = (*pool)->acquire();
  ASSERT_FALSE(fifth.ok());
  EXPECT_EQ(fifth.error(), "pool timed out while waiting for an open connection");
  // Only this thread touches `held` until the join, so the vector needs no lock. Dropping its last
  // element returns that connection to the pool and wakes the waiting request.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.pop_back();
  });
  auto waited = (*pool)->acquire();
  release.join();
  EXPECT_TRUE(waited.ok());
}

TEST(Pool, ParallelUsersBeyondTheLimitAreAllServedWithinIt) {
  TempDir tmp;
  auto pool = SqlitePool::open(tmp.path() / "p.sqlite");
  ASSERT_TRUE(pool.ok()) << pool.error();
  ASSERT_TRUE((*pool)->execute("CREATE TABLE t (user INTEGER, round INTEGER)").ok());
  // Twelve threads share four connections, so most must wait; 12 * 20 rounds should leave 240
  // rows.
  constexpr int kUsers = 12;
  constexpr int kRounds = 20;
  std::atomic<int> holding{0};
  std::atomic<int> most_held{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> users;
  for (int user = 0; user < kUsers; ++user) {
    users.emplace_back([&, user] {
      for (int round = 0; round < kRounds; ++round) {
        auto connection = (*pool)->acquire();
        if (!connection) {
          ++failures;
          continue;
        }
        const int now = ++holding;
        // Raises the recorded maximum without a lock. When another thread gets in between, the
        // failed exchange reloads `seen` and the loop compares again, so a smaller value never
        // overwrites a larger one.
        for (int seen = most_held.load();
             now > seen && !most_held.compare_exchange_weak(seen, now);) {
        }
        auto written = connection->execute("INSERT INTO t VALUES (?1, ?2)",
                                           {std::int64_t{user}, std::int64_t{round}});
        std::int64_t rows = 0;
        auto read = connection->query("SELECT count(*) FROM t", {}, [&](const RowReader& row) {
          auto count = row.integer(0);
          // An error returned from the row callback ends up as the error of the query, so a failed
          // read is counted below.
          if (!count) return Result<void>(std::move(count).take_error());
          rows = *count;
          return Result<void>();
        });
        // The thread's own row was just inserted, so a count below one means the write was not
        // visible to the same connection.
        if (!written || !read || rows < 1) ++failures;
        // Keeps the connection lent for a moment, so that the threads really overlap and the
        // maximum means something.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --holding;  // before the connection goes back, so `holding` never overstates the lending
      }
    });
  }
  // The threads hold references to the local counters and the pool, so all must end before these
  // are read or destroyed.
  for (auto& user : users) user.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(most_held.load(), 4);
  std::int64_t stored = 0;
  // Each pair gives a different number because a round stays below 1000: user 3, round 7 is 3007.
  // A lost row would lower the count.
  ASSERT_TRUE((*pool)
                  ->query("SELECT count(DISTINCT user * 1000 + round) FROM t", {},
                          [&](const RowReader& row) {
                            stored = row.integer(0).value();
                            return Result<void>();
                          })
                  .ok());
  EXPECT_EQ(stored, kUsers * kRounds);
}

TEST(Pool, TypedReadsRefuseAnotherStorageClass) {
  TempDir tmp;
  auto pool = SqlitePool::open(tmp.path() / "p.sqlite");
  ASSERT_TRUE(pool.ok());
  // The columns have no declared type, so SQLite keeps 7 as an integer; a TEXT column would turn
  // it into "7" and the mismatch would vanish.
  ASSERT_TRUE((*pool)->execute("CREATE TABLE t (a, b)").ok());
  ASSERT_TRUE((*pool)->execute("INSERT INTO t VALUES (?1, ?2)", {std::int64_t{7}, "x"}).ok());
  auto read = (*pool)->query("SELECT a, b FROM t", {}, [](const RowReader& row) -> Result<void> {
    auto a = row.text(0);
    if (!a) return std::move(a).take_error();
    return {};
  });
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(
      read.error(),
      "error occurred while decoding column 0: mismatched types; expected TEXT, found INTEGER");
}

TEST(SettingsStore, NewDatabaseGivesDefaultsAndStoresExactlyWhatIsSent) {
  TempDir tmp;
  auto shell = testing::make_app_shell(tmp.path());
  AppHandle app(shell);
  ASSERT_TRUE(init_db(app).ok());
  const std::string defaults = settings_to_text(default_settings());
  EXPECT_EQ(testing::call(app, "get_settings").text, defaults);

  nlohmann::json sent = nlohmann::json::parse(defaults);
  // One field is missing and one is unknown. The missing one must come back as a
  // default-constructed Settings has it, and the unknown one must be dropped, not stored.
  sent.erase("inputDevice");
  sent["engine"] = "cloud";
  sent["Unknown"] = 5;
  auto updated = testing::call(app, "update_settings", {{"settings", sent}});
  ASSERT_TRUE(updated.ok) << updated.text;
  Settings expected;
  expected.engine = "cloud";
  EXPECT_EQ(updated.text, settings_to_text(expected));
  // Read again through the command, so the reply to the update is shown to match what was really
  // saved.
  EXPECT_EQ(testing::call(app, "get_settings").text, settings_to_text(expected));
}

TEST(SettingsStore, UnreadableRowGivesDefaultsAndStaysUntilTheNextSave) {
  TempDir tmp;
  auto shell = testing::make_app_shell(tmp.path());
  AppHandle app(shell);
  ASSERT_TRUE(init_db(app).ok());
  const auto file = tmp.path() / "talvora.sqlite";
  const std::string defaults = settings_to_text(default_settings());
  // Three kinds of unreadable text: broken JSON, an object without most of its fields, and
  // complete settings with "engine" given twice. The last is made by cutting off the closing brace
  // and adding the second field.
  for (const std::string& stored :
       {std::string("{not json"), std::string(R"({"engine":"cloud"})"),
        defaults.substr(0, defaults.size() - 1) + ",\"engine\":\"x\"}"}) {
    // The text is pasted between single quotes, so it must not contain one itself. The row changes
    // behind the pool's back, so the next command has to read it from the file again.
    exec_sql(file, "INSERT OR REPLACE INTO settings VALUES ('settings', '" + stored + "')");
    EXPECT_EQ(testing::call(app, "get_settings").text, defaults) << stored;
  }
  // A stored value of another storage class fails the read instead of ending the task.
  exec_sql(file, "INSERT OR REPLACE INTO settings VALUES ('settings', x'00')");
  // Defaults replace only text that cannot be parsed; a value that is not text is reported as an
  // error, so the caller learns that the read failed.
  auto blob = testing::call(app, "get_settings");
  EXPECT_FALSE(blob.ok);
  EXPECT_NE(blob.text.find("mismatched types"), std::string::npos);
}

}  // namespace
}  // namespace talvora
