#pragma once
// Another program's connection to a database file, for the tests of what the program does while
// the file is held.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace talvora::testing {

// Another program's connection holding the whole file, as a `sqlite3` shell in BEGIN EXCLUSIVE
// does, until it commits after `hold`.
class ExclusiveLock {
 public:
  ExclusiveLock(const std::filesystem::path& file, std::chrono::milliseconds hold) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
    held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!held_) return;
    releaser_ = std::thread([this, hold] {
      std::this_thread::sleep_for(hold);
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    });
  }
  ~ExclusiveLock() {
    if (releaser_.joinable()) releaser_.join();
    sqlite3_close(db_);
  }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  bool held() const { return held_; }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
  std::thread releaser_;
};

}  // namespace talvora::testing
