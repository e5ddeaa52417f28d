#pragma once
// A data folder with the database opened through start-up, the silent generated model installed
// and a few dictations already stored: the "everything earlier" that a fault must not lose.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "db/db.h"
#include "engine_local/engine_local.h"
#include "support/fed_recording.h"
#include "support/test_models.h"
#include "support/test_shell.h"

namespace talvora::testing {

// What another tool finds in the file: SQLite's own check and the history ids. Opened for
// writing, as the sqlite3 tool would, so that a killed writer's journal is rolled back first.
struct FileContents {
  std::string integrity;  // "ok", or the first problem or open error
  std::set<std::string> history_ids;
};

inline FileContents read_database_file(const std::filesystem::path& file) {
  FileContents out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    out.integrity = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    return out;
  }
  auto each_text = [&](const char* sql, auto&& take) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      take(std::string(sqlite3_errmsg(db)));
      return;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      take(std::string(text ? reinterpret_cast<const char*>(text) : ""));
    }
    sqlite3_finalize(stmt);
  };
  each_text("PRAGMA integrity_check", [&](std::string line) {
    if (out.integrity.empty()) out.integrity = std::move(line);
  });
  each_text("SELECT id FROM history", [&](std::string id) { out.history_ids.insert(id); });
  sqlite3_close(db);
  return out;
}

// The tables and indexes of the schema found in the file; -1 when it does not open.
inline int schema_objects(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sqlite_master WHERE sql IS NOT NULL", -1,
                           &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      count = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return count;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Writes into `path` until the disk refuses another byte.
inline void fill_disk(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  const std::string chunk(64 * 1024, 'f');
  while (out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && out.flush()) {
  }
}

class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override { install_model(); }
  void install_model() {
    std::filesystem::create_directories(models_dir());
    ASSERT_TRUE(write_test_model(models_dir() / "ggml-base.en.bin", ModelKind::TinySilent));
  }
  void TearDown() override { clear_model_cache(); }

  // Opens the database as start-up does and stores `rows` dictations.
  void open_and_fill(int rows) {
    ASSERT_TRUE(init_db(app).ok());
    for (int i = 0; i < rows; ++i) {
      auto done = dictate();
      ASSERT_TRUE(done.ok) << done.text;
    }
    stored = history_ids();
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(rows));
  }

  // One dictation of a short tone through stop_capture; the silent model gives an empty text.
  CallOutcome dictate() {
    store_fed_recording(app, tone(0.3));
    return call(app, "stop_capture");
  }

  std::set<std::string> history_ids() {
    std::set<std::string> ids;
    auto listed = call(app, "list_history", {{"limit", 1000}});
    if (!listed.ok) return ids;
    for (const auto& row : listed.json()) ids.insert(row["id"].get<std::string>());
    return ids;
  }

  std::filesystem::path data_dir() const { return tmp.path() / "data"; }
  std::filesystem::path models_dir() const { return data_dir() / "models"; }
  std::filesystem::path db_file() const { return data_dir() / kDbFileName; }

  TempDir tmp;
  std::shared_ptr<TestShell> shell = make_app_shell(tmp.path() / "data");
  AppHandle app{shell};
  std::set<std::string> stored;  // the ids of the rows stored before the fault
};

}  // namespace talvora::testing
