// The data folder on a disk that fills: a small tmpfs mounted over it for the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "faults/data_folder.h"
#include "faults/private_mounts.h"
#include "models/download.h"
#include "settings/settings_store.h"
#include "support/loopback_http.h"

namespace talvora {
namespace {

namespace fs = std::filesystem;

class DiskFull : public testing::DataFolder {
 protected:
  // A 12 MiB disk over the data folder, about 8 MB of it the installed model.
  void mount_small_disk() {
    disk_.emplace(testing::ScopedMount::tmpfs(data_dir(), 12 * 1024 * 1024));
    ASSERT_TRUE(disk_->mounted()) << disk_->error();
    install_model();
  }

  std::optional<testing::ScopedMount> disk_;
};

// The first start finds no room for the database; once there is room again, the next command
// opens it with the whole schema, without a restart.
TEST_F(DiskFull, FirstStartOpensTheDatabaseOnceThereIsRoom) {
  TALVORA_REQUIRE_PRIVATE_MOUNTS();
  ASSERT_NO_FATAL_FAILURE(mount_small_disk());
  testing::fill_disk(data_dir() / "filler");

  auto opened = init_db(app);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "database or disk is full");
  EXPECT_EQ(testing::call(app, "get_settings").text, "database not initialized");

  fs::remove(data_dir() / "filler");
  std::this_thread::sleep_for(kDbReopenSpacing);
  auto settings = testing::call(app, "get_settings");
  EXPECT_TRUE(settings.ok) << settings.text;
  EXPECT_EQ(testing::schema_objects(db_file()), 5);
  auto dictation = dictate();
  EXPECT_TRUE(dictation.ok) << dictation.text;
  EXPECT_EQ(history_ids().size(), 1u);
}

// A download that fills the disk gives its room back when it fails: the rows and settings
// after it are stored, and are there after a restart.
TEST_F(DiskFull, FailedDownloadGivesTheDiskBack) {
  TALVORA_REQUIRE_PRIVATE_MOUNTS();
  ASSERT_NO_FATAL_FAILURE(mount_small_disk());
  open_and_fill(3);

  testing::LoopbackHttpServer server;
  ASSERT_TRUE(server.start());
  testing::ScriptedResponse model;
  model.body.assign(8 * 1024 * 1024, 'm');
  model.chunk_size = 256 * 1024;
  server.queue_response(model);
  auto downloaded = download_model_from(app, "ggml-tiny", server.base_url());
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error(), "No space left on device (os error 28)");
  EXPECT_FALSE(fs::exists(models_dir() / "ggml-tiny.bin"));
  EXPECT_FALSE(fs::exists(models_dir() / "ggml-tiny.bin.part"));
  const auto events = shell->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, kModelDownloadEvent);
  EXPECT_EQ(events.back().payload["error"], downloaded.error());
  EXPECT_EQ(events.back().payload["done"], false);
  auto listed = testing::call(app, "list_models");
  ASSERT_TRUE(listed.ok) << listed.text;
  for (const auto& entry : listed.json()) {
    EXPECT_EQ(entry["installed"], entry["name"] == "ggml-base.en") << entry.dump();
  }

  auto dictation = dictate();
  EXPECT_TRUE(dictation.ok) << dictation.text;
  EXPECT_EQ(history_ids().size(), stored.size() + 1);
  Settings changed;
  changed.auto_inject = false;
  const auto saved = testing::call(
      app, "update_settings", {{"settings", nlohmann::json::parse(settings_to_text(changed))}});
  EXPECT_TRUE(saved.ok) << saved.text;

  auto restarted = testing::make_app_shell(data_dir());
  AppHandle restarted_app(restarted);
  ASSERT_TRUE(init_db(restarted_app).ok());
  EXPECT_EQ(testing::call(restarted_app, "get_settings").json()["autoInject"], false);
  EXPECT_EQ(testing::read_database_file(db_file()).history_ids.size(), stored.size() + 1);
  EXPECT_EQ(testing::read_database_file(db_file()).integrity, "ok");
}

// The full disk refuses the database's writes too, and keeps every row.
TEST_F(DiskFull, WritesAreRefusedAndEarlierRowsStay) {
  TALVORA_REQUIRE_PRIVATE_MOUNTS();
  ASSERT_NO_FATAL_FAILURE(mount_small_disk());
  open_and_fill(3);
  testing::fill_disk(data_dir() / "filler");

  auto cleared = testing::call(app, "clear_history");
  EXPECT_FALSE(cleared.ok);
  EXPECT_EQ(cleared.text, "database or disk is full");
  EXPECT_TRUE(dictate().ok);  // an unstored row does not fail the dictation
  EXPECT_EQ(history_ids(), stored);
  EXPECT_EQ(testing::read_database_file(db_file()).integrity, "ok");

  fs::remove(data_dir() / "filler");
  ASSERT_TRUE(dictate().ok);
  EXPECT_EQ(history_ids().size(), stored.size() + 1);
}

}  // namespace
}  // namespace talvora
