// `kill -9` of a process running dictations or a download. Afterwards the database passes
// SQLite's integrity check and holds every row that was reported stored, and a part file is
// never taken for an installed model.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

#include "faults/child_program.h"
#include "faults/data_folder.h"
#include "settings/settings_store.h"
#include "support/loopback_http.h"
#include "support/sanitized_build.h"

namespace talvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KillDuring : public testing::DataFolder {};

TEST_F(KillDuring, DictationsKeepEveryStoredRowAndAHealthyFile) {
  std::set<std::string> reported;
  std::mt19937 random(42);
  // Each round kills at another moment of a dictation: the engine, the insert or the reply.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    testing::ChildProgram child({TALVORA_FAULT_CHILD, "dictations", data_dir().string()});
    ASSERT_TRUE(child.started());
    for (int stored = 0; stored < testing::repetitions(5, 2);) {
      auto line = child.read_line(60s);
      ASSERT_TRUE(line) << "the child stopped dictating";
      ASSERT_EQ(line->rfind("stored ", 0), 0u) << *line;
      reported.insert(line->substr(7));
      ++stored;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
    ASSERT_TRUE(child.kill_now());
    while (auto line = child.read_line(1s)) {  // what it wrote before it died
      if (line->rfind("stored ", 0) == 0) reported.insert(line->substr(7));
    }

    const auto contents = testing::read_database_file(db_file());
    EXPECT_EQ(contents.integrity, "ok");
    for (const auto& id : reported) EXPECT_EQ(contents.history_ids.count(id), 1u) << id;
  }
  // The next start opens it as usual and lists every row.
  ASSERT_TRUE(init_db(app).ok());
  const auto listed = history_ids();
  for (const auto& id : reported) EXPECT_EQ(listed.count(id), 1u) << id;
}

TEST_F(KillDuring, DownloadLeavesAPartFileThatIsNoModel) {
  open_and_fill(2);
  testing::LoopbackHttpServer server;
  ASSERT_TRUE(server.start());
  testing::ScriptedResponse slow;
  slow.body.assign(4 * 1024 * 1024, 'm');
  slow.chunk_size = 64 * 1024;
  slow.delay_per_chunk = 40ms;
  server.queue_response(slow);

  const auto part = models_dir() / "ggml-tiny.en.bin.part";
  {
    testing::ChildProgram child(
        {TALVORA_FAULT_CHILD, "download", data_dir().string(), server.base_url(), "ggml-tiny.en"});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.read_line(30s), "started");
    for (int i = 0; i < 500 && !(fs::exists(part) && fs::file_size(part) >= 256 * 1024); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(fs::exists(part)) << "the download did not begin";
    ASSERT_TRUE(child.kill_now());
  }
  EXPECT_LT(fs::file_size(part), slow.body.size());
  EXPECT_FALSE(fs::exists(models_dir() / "ggml-tiny.en.bin"));

  const auto contents = testing::read_database_file(db_file());
  EXPECT_EQ(contents.integrity, "ok");
  EXPECT_EQ(contents.history_ids, stored);

  // The part file counts as nothing: not installed, and the engine asks for a download.
  auto models = testing::call(app, "list_models");
  ASSERT_TRUE(models.ok) << models.text;
  for (const auto& entry : models.json()) {
    EXPECT_EQ(entry["installed"], entry["name"] == "ggml-base.en") << entry.dump();
  }
  Settings settings;
  settings.local_model = "ggml-tiny.en";
  ASSERT_TRUE(save_settings(app.state<Db>(), settings).ok());
  EXPECT_EQ(dictate().text,
            "Model ggml-tiny.en is not downloaded. Download it from Settings → Models.");
}

}  // namespace
}  // namespace talvora
