// The data folder on a disk that fills: a small tmpfs mounted over it for the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "faults/data_folder.h"
#include "faults/private_mounts.h"
#include "models/download.h"
#include "support/loopback_http.h"

namespace talvora {
namespace {

namespace fs = std::filesystem;

class DiskFull : public testing::DataFolder {};

TEST_F(DiskFull, DownloadFailsAndEarlierRowsStay) {
  TALVORA_REQUIRE_PRIVATE_MOUNTS();
  auto disk = testing::ScopedMount::tmpfs(data_dir(), 12 * 1024 * 1024);
  ASSERT_TRUE(disk.mounted()) << disk.error();
  install_model();  // about 8 MB of the 12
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
  EXPECT_TRUE(fs::exists(models_dir() / "ggml-tiny.bin.part"));
  auto listed = testing::call(app, "list_models");
  ASSERT_TRUE(listed.ok) << listed.text;
  for (const auto& entry : listed.json()) {
    EXPECT_EQ(entry["installed"], entry["name"] == "ggml-base.en") << entry.dump();
  }

  // The full disk refuses the database's writes too, and keeps every row.
  auto cleared = testing::call(app, "clear_history");
  EXPECT_FALSE(cleared.ok);
  EXPECT_EQ(cleared.text, "database or disk is full");
  EXPECT_TRUE(dictate().ok);  // an unstored row does not fail the dictation
  EXPECT_EQ(history_ids(), stored);
  EXPECT_EQ(testing::read_database_file(db_file()).integrity, "ok");

  // Room again once the part file goes.
  fs::remove(models_dir() / "ggml-tiny.bin.part");
  ASSERT_TRUE(dictate().ok);
  EXPECT_EQ(history_ids().size(), stored.size() + 1);
}

}  // namespace
}  // namespace talvora
