// A start that cannot open its database: a file in its place that is not a database, or a full
// disk at the first start. The program waits for the cause to go, says why meanwhile, and then
// goes on as after any start: the database opened, the hotkey registered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "faults/data_folder.h"
#include "faults/private_mounts.h"
#include "faults/shortcut_service_fake.h"
#include "hotkey/hotkey.h"

namespace talvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StartupWithoutDatabase : public testing::DataFolder {
 protected:
  // What setup_app starts, with the main page already listening to `hotkey`.
  void start_up() {
    shell->shortcut_service = &shortcuts;
    shell->report_listening(app, "main", "hotkey");
    start_db_init(app);
    init_hotkey(app);
  }

  // Long enough for the start-up to have ended on main, where it gave up.
  void expect_waiting_with(const std::string& problem) {
    std::this_thread::sleep_for(kHotkeyStartupDelay + 2s);
    EXPECT_EQ(shortcuts.registrations(), 0u);
    EXPECT_EQ(testing::call(app, "get_settings").text, "database not initialized");
    EXPECT_EQ(testing::call(app, "database_problem").json(), problem);
  }

  // Once the cause is gone, without a command from a page.
  void expect_going_on() {
    EXPECT_TRUE(shortcuts.wait_for_registration(kHotkeyDatabaseRetryLongest + 2s))
        << "the hotkey was not registered once the database could open";
    EXPECT_TRUE(testing::call(app, "get_settings").ok);
    EXPECT_TRUE(testing::call(app, "database_problem").json().is_null());
    EXPECT_EQ(testing::read_database_file(db_file()).integrity, "ok");
  }

  // The shell can outlive the test in the tasks that hold it; the fake does not.
  void TearDown() override {
    shell->shortcut_service = nullptr;
    DataFolder::TearDown();
  }

  testing::ShortcutServiceFake shortcuts;
};

TEST_F(StartupWithoutDatabase, FileThatIsNotADatabaseIsLeftAloneUntilMovedAway) {
  {
    std::mt19937 random(7);
    std::string garbage(64 * 1024, '\0');
    for (auto& c : garbage) c = static_cast<char>(random());
    std::ofstream(db_file(), std::ios::binary) << garbage;
  }
  const std::string garbage = testing::file_bytes(db_file());
  start_up();
  expect_waiting_with("Talvora cannot open its database: " + db_file().string() +
                      " is not a database file. Talvora leaves the file untouched. Move it to "
                      "another folder or delete it, and Talvora starts with a new database.");
  EXPECT_EQ(testing::file_bytes(db_file()), garbage);

  const fs::path moved = tmp.path() / "talvora.sqlite.moved";
  fs::rename(db_file(), moved);
  expect_going_on();
  EXPECT_EQ(testing::file_bytes(moved), garbage);
}

// Filled with more than the model, and freed 15 s later: longer than the page waited before.
TEST_F(StartupWithoutDatabase, FirstStartOnAFullDiskGoesOnOnceThereIsRoom) {
  TALVORA_REQUIRE_PRIVATE_MOUNTS();
  auto disk = testing::ScopedMount::tmpfs(data_dir(), 12 * 1024 * 1024);
  ASSERT_TRUE(disk.mounted()) << disk.error();
  install_model();  // about 8 MB of the 12
  testing::fill_disk(data_dir() / "filler");
  const auto started = std::chrono::steady_clock::now();
  start_up();
  expect_waiting_with("Talvora cannot open its database " + db_file().string() +
                      ": the disk is full. Free some space, and Talvora goes on by itself.");
  std::this_thread::sleep_until(started + 15s);
  EXPECT_EQ(shortcuts.registrations(), 0u);

  fs::remove(data_dir() / "filler");
  expect_going_on();
  EXPECT_TRUE(dictate().ok);
  EXPECT_EQ(history_ids().size(), 1u);
}

}  // namespace
}  // namespace talvora
