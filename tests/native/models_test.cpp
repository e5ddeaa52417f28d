// The model catalogue against a real data folder: what counts as installed, and deleting.
#include "models/models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine_local/engine_local.h"
#include "model_catalogue/model_catalogue.h"
#include "support/test_models.h"
#include "support/test_shell.h"

namespace talvora {
namespace {

namespace fs = std::filesystem;

// Each test runs against its own temporary folder and shell. The fixture builds the data path but
// does not make the models folder: tests that need files there create it first, and the listing
// and failure tests depend on starting without it. Members are destroyed in reverse order, so the
// handle and shell go before the temporary folder they use.
class Models : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = testing::make_app_shell(dir_.path() / "data");
    app_ = AppHandle(shell_);
  }
  // The cache is cleared by a free function that takes no shell, so it is not tied to one fixture.
  // Without this call a model loaded in one test could still answer in the next.
  void TearDown() override { clear_model_cache(); }

  fs::path models() const { return dir_.path() / "data" / "models"; }
  // Creates an empty file or truncates an existing one. The models folder must already exist,
  // because a failed open goes unreported here.
  void touch(const std::string& file) const { std::ofstream(models() / file) << ""; }

  testing::TempDir dir_;
  std::shared_ptr<testing::TestShell> shell_;
  AppHandle app_;
};

TEST_F(Models, ListCreatesTheFolderAndRepliesTheCatalogue) {
  auto reply = testing::call(app_, "list_models");
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_TRUE(fs::is_directory(models()));
  const auto list = nlohmann::ordered_json::parse(reply.text);
  ASSERT_EQ(list.size(), 9u);
  // Comparing the dumped text of an ordered object pins the key order and the explicit null as
  // well as the values.
  EXPECT_EQ(list[0].dump(),
            R"({"name":"ggml-tiny.en","label":"Tiny — English","sizeMb":75,"language":"en",)"
            R"("url":"https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin",)"
            R"("installed":false,"sha256":null})");
  for (const auto& entry : list) {
    EXPECT_FALSE(entry["installed"].get<bool>());
    EXPECT_EQ(entry["url"],
              std::string(kModelBaseUrl) + "/" + entry["name"].get<std::string>() + ".bin");
  }
  EXPECT_EQ(list[8]["name"], "ggml-large-v3");
}

TEST_F(Models, InstalledMeansAnEntryNamedAfterTheModel) {
  fs::create_directories(models());
  touch("ggml-base.en.bin");                                             // empty, still installed
  touch("ggml-small.bin.part");                                          // a part file never counts
  fs::create_directory(models() / "ggml-medium.bin");                    // any kind of entry counts
  fs::create_symlink(models() / "missing", models() / "ggml-tiny.bin");  // dangling: absent

  const auto list = testing::call(app_, "list_models").json();
  std::vector<std::string> installed;
  for (const auto& entry : list) {
    if (entry["installed"].get<bool>()) installed.push_back(entry["name"]);
  }
  // The comparison depends on order: entries come back in catalogue order, not in the order the
  // files were made above.
  EXPECT_EQ(installed, (std::vector<std::string>{"ggml-base.en", "ggml-medium"}));
}

TEST_F(Models, ListFailsWhenTheFolderCannotBeMade) {
  // A regular file now occupies the parent path, so making data/models below it fails, and the
  // system error text must reach the caller.
  std::ofstream(dir_.path() / "data") << "a file where the data folder should be";
  auto reply = testing::call(app_, "list_models");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text, "Not a directory (os error 20)");
}

TEST_F(Models, DeleteRefusesNamesOutsideTheCatalogue) {
  fs::create_directories(models());
  touch("ggml-tiny.en.bin");
  // The names are tried raw. The third would lead back to the existing file if it were joined to
  // the models folder and given the .bin ending, so a lookup by path alone would delete it.
  for (const std::string name :
       {"GGML-TINY.EN", "ggml-tiny.en.bin", "../models/ggml-tiny.en", ""}) {
    auto reply = testing::call(app_, "delete_model", {{"name", name}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "unknown model: " + name);
  }
  EXPECT_TRUE(fs::exists(models() / "ggml-tiny.en.bin"));
}

TEST_F(Models, DeleteRemovesTheFileAndToleratesAMissingOne) {
  fs::create_directories(models());
  touch("ggml-base.bin");
  touch("ggml-base.bin.part");
  EXPECT_EQ(testing::call(app_, "delete_model", {{"name", "ggml-base"}}).text, "null");
  EXPECT_FALSE(fs::exists(models() / "ggml-base.bin"));
  EXPECT_TRUE(fs::exists(models() / "ggml-base.bin.part"));
  EXPECT_EQ(testing::call(app_, "delete_model", {{"name", "ggml-base"}}).text, "null");

  // The listing counts a folder of this name as installed, yet deleting it fails with the system
  // error instead of removing the folder.
  fs::create_directory(models() / "ggml-small.bin");
  auto folder = testing::call(app_, "delete_model", {{"name", "ggml-small"}});
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.text, "Is a directory (os error 21)");
}

// The file is overwritten after the first load, so later success can only come from the cache.
// Deleting ggml-small, which is neither loaded nor on disk, must still empty it; the last call
// then has to read the ruined file and fails.
TEST_F(Models, DeleteEmptiesTheLoadedModelCacheWhicheverModelItHolds) {
  fs::create_directories(models());
  ASSERT_TRUE(
      testing::write_test_model(models() / "ggml-base.en.bin", testing::ModelKind::TinySilent));
  const std::vector<float> second_of_silence(16000, 0.0f);
  ASSERT_TRUE(transcribe_local(app_, second_of_silence, "ggml-base.en", std::nullopt).ok());
  // While cached, the model is not read from its file again.
  std::ofstream(models() / "ggml-base.en.bin") << "no longer a model";
  ASSERT_TRUE(transcribe_local(app_, second_of_silence, "ggml-base.en", std::nullopt).ok());

  EXPECT_EQ(testing::call(app_, "delete_model", {{"name", "ggml-small"}}).text, "null");
  EXPECT_FALSE(transcribe_local(app_, second_of_silence, "ggml-base.en", std::nullopt).ok())
      << "the cache still held the model";
}

}  // namespace
}  // namespace talvora
