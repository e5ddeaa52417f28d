#pragma once
// A test's own connection to the database file, as another tool would open it, and a fixture
// with the database opened through the program's start-up path.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/db.h"
#include "support/test_shell.h"

namespace talvora::testing {

// Runs SQL on a connection of its own and fails the test on any error.
inline void exec_sql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  const std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
}

class OpenDatabase : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(init_db(app).ok()); }

  std::filesystem::path db_file() const { return tmp.path() / kDbFileName; }
  PoolHandle pool() const { return *app.state<Db>().pool(); }
  void sql(const std::string& text) const { exec_sql(db_file(), text); }

  TempDir tmp;
  std::shared_ptr<TestShell> shell = make_app_shell(tmp.path());
  AppHandle app{shell};
};

}  // namespace talvora::testing
