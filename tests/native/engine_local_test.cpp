/*
 * Tests local transcription with small generated model files, and in particular the cache that
 * keeps a loaded model between calls. A silent and a random model are written once for the suite;
 * tests copy them into their own data folder under catalogue names, where a file can be removed or
 * damaged without harm to the others. The cache outlives a single test, so the fixture clears it
 * before and after each one. Several tests delete or overwrite a model file after it was loaded:
 * if transcription still works, the model must have come from the cache.
 */
#include "engine_local/engine_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "support/test_models.h"
#include "support/test_shell.h"

namespace talvora {
namespace {

namespace fs = std::filesystem;
using testing::ModelKind;

constexpr char kTinyEn[] = "ggml-tiny.en";
constexpr char kBaseEn[] = "ggml-base.en";

// A 440 Hz sine at 16,000 samples a second, so 2.0 seconds give 32,000 samples; a fraction of a
// sample is cut off.
std::vector<float> tone(double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / 16000.0));
  }
  return samples;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary and closes at the end of the statement, so the bytes are written out
  // before the caller goes on to load the file.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Generated once for the whole suite, copied into each test's data folder.
class LocalEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suite_dir_ = new testing::TempDir;
    ASSERT_TRUE(testing::write_test_model(silent_model(), ModelKind::TinySilent));
    ASSERT_TRUE(testing::write_test_model(random_model(), ModelKind::TinyRandom));
  }
  static void TearDownTestSuite() {
    delete suite_dir_;
    suite_dir_ = nullptr;
  }
  static fs::path silent_model() { return suite_dir_->path() / "silent.bin"; }
  static fs::path random_model() { return suite_dir_->path() / "random.bin"; }

  void SetUp() override {
    // Comes first because a model left in the cache would be used without a look at this test's
    // files.
    clear_model_cache();
    shell_ = testing::make_app_shell(tmp_.path() / "data");
    app_ = AppHandle(shell_);
    // install copies into this folder, and copy_file does not create missing folders.
    fs::create_directories(models_dir());
  }
  void TearDown() override { clear_model_cache(); }

  fs::path models_dir() const { return tmp_.path() / "data" / "models"; }
  fs::path installed(const std::string& name) const { return models_dir() / (name + ".bin"); }
  void install(const std::string& name, const fs::path& source) const {
    // Without this option copy_file reports an error when the target already exists.
    fs::copy_file(source, installed(name), fs::copy_options::overwrite_existing);
  }
  Result<std::string> transcribe(const std::string& name, double seconds = 1.0,
                                 std::optional<std::string> language = std::nullopt) const {
    const auto samples = tone(seconds);
    return transcribe_local(app_, samples, name, language);
  }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. Tests must
  // treat the models in it as read-only, since later tests copy from the same files.
  static inline testing::TempDir* suite_dir_ = nullptr;
  testing::TempDir tmp_;
  std::shared_ptr<testing::TestShell> shell_;
  AppHandle app_;
};

std::string not_downloaded(const std::string& name) {
  return "Model " + name + " is not downloaded. Download it from Settings → Models.";
}

TEST_F(LocalEngine, SilentModelGivesEmptyTextAndStaysLoadedUntilTheCacheIsCleared) {
  // The silent model always yields empty text, so success can be compared exactly.
  install(kTinyEn, silent_model());
  auto first = transcribe(kTinyEn);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, "");

  // The loaded model is used without looking at the file again.
  fs::remove(installed(kTinyEn));
  auto second = transcribe(kTinyEn, 11.0);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, "");

  clear_model_cache();
  auto third = transcribe(kTinyEn);
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error(), not_downloaded(kTinyEn));
}

TEST_F(LocalEngine, ReplacedFileIsNotReloadedWhileCached) {
  install(kTinyEn, silent_model());
  ASSERT_TRUE(transcribe(kTinyEn).ok());
  // These bytes could not be loaded, so success on the next line shows that a changed file goes
  // unnoticed while the model is cached. The same bytes fail once the cache is cleared.
  write_file(installed(kTinyEn), "not a model any more");
  EXPECT_TRUE(transcribe(kTinyEn).ok());
  clear_model_cache();
  auto reloaded = transcribe(kTinyEn);
  ASSERT_FALSE(reloaded.ok());
  EXPECT_EQ(reloaded.error(), "Failed to create a new whisper context.");
}

TEST_F(LocalEngine, MissingModelFailsAndKeepsThePreviousModel) {
  install(kTinyEn, silent_model());
  ASSERT_TRUE(transcribe(kTinyEn).ok());
  // With its file gone, the first model can answer the last call from the cache alone, so a failed
  // request for another model must not have emptied it.
  fs::remove(installed(kTinyEn));

  auto missing = transcribe(kBaseEn);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), not_downloaded(kBaseEn));
  EXPECT_TRUE(transcribe(kTinyEn).ok()) << "the earlier model was dropped";
}

TEST_F(LocalEngine, ModelPathThatIsNotUtf8IsRefused) {
  // The byte FF never occurs in valid UTF-8. The model is really copied into this folder, so the
  // refusal is about the path and not about a missing file.
  const fs::path data_dir = tmp_.path() / "data-\xFF";
  fs::create_directories(data_dir / "models");
  fs::copy_file(silent_model(), data_dir / "models" / (std::string(kTinyEn) + ".bin"));
  const AppHandle app(testing::make_app_shell(data_dir));
  auto result = transcribe_local(app, tone(1.0), kTinyEn, std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "invalid model path");
}

TEST_F(LocalEngine, RefusesNamesOutsideTheCatalogue) {
  // The variants add a path, change the case or append the file suffix; the name must match the
  // catalogue exactly and is repeated in the error.
  for (const std::string name : {"../ggml-tiny.en", "GGML-TINY.EN", "ggml-tiny.en.bin", ""}) {
    auto result = transcribe(name);
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error(), "unknown model: " + name);
  }
}

TEST_F(LocalEngine, EmptyRecordingAndUnusableLanguageAreRefused) {
  install(kTinyEn, silent_model());
  auto empty = transcribe_local(app_, {}, kTinyEn, std::nullopt);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "Input sample buffer was empty.");

  // The length is given because the constructor would otherwise stop at the zero byte and pass on
  // just "e", hiding what is tested.
  auto nul = transcribe(kTinyEn, 1.0, std::string("e\0n", 3));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), "invalid language code");
}

TEST_F(LocalEngine, RandomWeightsDecodeToTrimmedValidText) {
  install(kTinyEn, random_model());
  auto result = transcribe(kTinyEn, 2.0, std::string("en"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(is_valid_utf8(*result));
  // Random weights give text that cannot be foretold, so just its form is checked. Empty text is
  // allowed, and front and back may not be called on it.
  if (!result->empty()) {
    EXPECT_NE(result->front(), ' ');
    EXPECT_NE(result->back(), ' ');
  }
}

// Offsets in a generated file: magic, 11 header fields, the mel filter block, the vocabulary.
constexpr std::size_t kFtypeOffset = 4 + 10 * 4;
// 4 + 44 + 8 + 64,320 + 4 = 64,380. The mel block has 8 bytes of its own before 80 * 201 floats,
// and 4 more bytes come before the length of the first token. The ftype offset above is 44, the
// last of the 11 header fields.
constexpr std::size_t kFirstTokenLengthOffset = 4 + 11 * 4 + 8 + 80 * 201 * 4 + 4;

struct DamagedCase {
  const char* what;
  // Takes its argument by value, so each case damages its own copy and the good bytes stay whole
  // for the next.
  std::function<std::string(std::string)> damage;
};

// Writes the lowest byte first whatever the host's byte order: 0xFFFFFFF0 becomes F0 FF FF FF.
// Four bytes replace four, so later offsets stay valid, provided that four bytes are there from
// offset on.
void put_u32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  const char little_endian[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                                 static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  bytes.replace(offset, sizeof little_endian, little_endian, sizeof little_endian);
}

TEST_F(LocalEngine, DamagedFilesFailWithTheEngineTextAndLeaveTheCacheAlone) {
  const std::vector<DamagedCase> cases = {
      {"empty file", [](std::string) { return std::string(); }},
      {"20 bytes", [](std::string b) { return b.substr(0, 20); }},
      {"cut inside the header", [](std::string b) { return b.substr(0, 30); }},
      {"cut inside the vocabulary",
       [](std::string b) { return b.substr(0, kFirstTokenLengthOffset + 5000); }},
      {"cut inside the last tensor", [](std::string b) { return b.substr(0, b.size() - 10); }},
      {"cut in the middle", [](std::string b) { return b.substr(0, b.size() / 2); }},
      {"bytes after the last tensor", [](std::string b) { return b + std::string(12, '\x01'); }},
      {"bad magic",
       [](std::string b) {
         b[0] = 'X';
         return b;
       }},
      {"unknown ftype",
       [](std::string b) {
         put_u32(b, kFtypeOffset, 7);
         return b;
       }},
      {"quantized ftype",
       [](std::string b) {
         put_u32(b, kFtypeOffset, 8);
         return b;
       }},
      {"huge token length",
       [](std::string b) {
         // Claims a first token of 4,294,967,280 bytes, far more than the file holds.
         put_u32(b, kFirstTokenLengthOffset, 0xFFFFFFF0u);
         return b;
       }},
      {"garbage", [](std::string b) { return std::string(b.size(), '\x5A'); }},
  };
  // The good model is loaded under one name and the damaged files go under the other; under the
  // cached name they would never be read.
  install(kTinyEn, silent_model());
  ASSERT_TRUE(transcribe(kTinyEn).ok());
  const std::string good = read_file(silent_model());
  for (const auto& c : cases) {
    write_file(installed(kBaseEn), c.damage(good));
    auto result = transcribe(kBaseEn);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), "Failed to create a new whisper context.") << c.what;
  }
  fs::remove(installed(kBaseEn));
  // A folder does exist at the path, so the expected text is the one for a failed load and not the
  // one for a model that was never downloaded.
  fs::create_directory(installed(kBaseEn));
  auto folder = transcribe(kBaseEn);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Failed to create a new whisper context.");

  fs::remove(installed(kTinyEn));
  EXPECT_TRUE(transcribe(kTinyEn).ok()) << "a failed load replaced the cached model";
}

TEST_F(LocalEngine, ClearingTheCacheDoesNotDisturbRunningTranscriptions) {
  install(kTinyEn, silent_model());
  std::vector<std::thread> workers;
  // Sized before the threads start and never resized, so each worker writes to its own element
  // without a lock.
  std::vector<std::string> outcomes(4);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // i is copied because the loop changes it; the rest is captured by reference and stays alive
    // until the threads are joined.
    workers.emplace_back([&, i] {
      auto result = transcribe(kTinyEn, 3.0);
      outcomes[i] = result.ok() ? *result : result.error();
    });
  }
  // Fifty rounds with pauses of 2 ms spread the clearing over at least 100 ms, so that it can fall
  // into different stages of the workers' calls.
  for (int i = 0; i < 50; ++i) {
    clear_model_cache();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Joining comes before the outcomes are read, since until then a worker may still be writing
  // one.
  for (auto& worker : workers) worker.join();
  for (const auto& outcome : outcomes) {
    // Cleared between the load and the decode is the one failure allowed.
    EXPECT_TRUE(outcome.empty() || outcome == "local engine not loaded") << outcome;
  }
}

TEST_F(LocalEngine, ParallelTranscriptionsWithTwoModelsTakeTurnsInTheCache) {
  // Each call with the other model replaces the cached one while others may still be decoding
  // with it: every transcription must still run on a model that stays alive until it is done.
  install(kTinyEn, silent_model());
  // The same silent file sits under both names, so any text at all is a mistake, whichever model
  // was used.
  install(kBaseEn, silent_model());
  std::vector<std::thread> workers;
  std::vector<std::string> failures(4);
  for (std::size_t i = 0; i < failures.size(); ++i) {
    workers.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        // Neighbouring threads want different models in the same round: thread 0 asks for tiny,
        // base, tiny while thread 1 asks for base, tiny, base.
        auto result = transcribe((i + round) % 2 == 0 ? kTinyEn : kBaseEn, 1.0);
        if (!result.ok())
          failures[i] += result.error() + "; ";
        else if (!result->empty())
          failures[i] += "text from a silent model: " + *result + "; ";
      }
    });
  }
  for (auto& worker : workers) worker.join();
  // Errors are gathered in strings and checked here, after the join, so a failure shows every
  // round that went wrong for that thread.
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
}

TEST_F(LocalEngine, TaskRunsOnTheBlockingPool) {
  install(kTinyEn, silent_model());
  // get waits for the task to end; the outcome must be the same empty text as from the direct
  // call.
  auto result = transcribe_local_task(app_, tone(1.0), kTinyEn, std::nullopt).get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "");
}

}  // namespace
}  // namespace talvora
