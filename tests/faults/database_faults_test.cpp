// The database file taken away from under the running program: made read-only, deleted, or
// overwritten with garbage. Every command answers with a text, and what was stored before is
// still there wherever the fault itself left it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include "faults/data_folder.h"
#include "faults/private_mounts.h"
#include "faults/private_sound_server.h"
#include "settings/settings_store.h"
#include "support/exclusive_lock.h"

namespace talvora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class DatabaseFaults : public testing::DataFolder {
 protected:
  // Every command that writes fails with `error`, and no row goes away.
  void expect_writes_refused(const std::string& error) {
    Settings changed;
    changed.auto_inject = false;
    const auto save = testing::call(app, "update_settings",
                                    {{"settings", json::parse(settings_to_text(changed))}});
    const auto remove = testing::call(app, "delete_history_entry", {{"id", *stored.begin()}});
    const auto clear = testing::call(app, "clear_history");
    for (const auto& outcome : {save, remove, clear}) {
      EXPECT_FALSE(outcome.ok);
      EXPECT_EQ(outcome.text, error);
    }
  }
};

// The release comes while another program holds the file for longer than a statement waits:
// the dictation goes on with the settings its start read, and its row waits for the lock.
TEST_F(DatabaseFaults, LockHeldAtTheReleaseDelaysTheRowInsteadOfLosingTheDictation) {
  TALVORA_REQUIRE_TEST_ENV();  // PulseAudio, espeak-ng and sox come with it
  testing::TempDir speech_dir;
  const auto speech = testing::make_speech(speech_dir.path(), "held by another program");
  testing::PrivateSoundServer server;
  ASSERT_TRUE(server.ready()) << "the test's own PulseAudio did not start";
  open_and_fill(1);

  auto started = testing::call(app, "start_capture");
  ASSERT_TRUE(started.ok) << started.text;
  testing::ChildProcess playing({"paplay", "-d", "vsink", speech.wav.string()});
  EXPECT_EQ(playing.wait(), 0);
  testing::ExclusiveLock lock(db_file(), 10s);
  ASSERT_TRUE(lock.held());

  const auto released = std::chrono::steady_clock::now();
  auto stopped = testing::call(app, "stop_capture", json::object(), 90s);
  EXPECT_TRUE(stopped.ok) << stopped.text;
  EXPECT_GE(std::chrono::steady_clock::now() - released, 9s) << "the row did not wait";
  EXPECT_EQ(shell->events().back().payload["state"], "complete");
  EXPECT_EQ(history_ids().size(), 2u) << "the dictation's row";
}

TEST_F(DatabaseFaults, ReadOnlyDiskKeepsReadingAndRefusesWrites) {
  TALVORA_REQUIRE_PRIVATE_MOUNTS();
  open_and_fill(3);
  auto frozen = testing::ScopedMount::read_only(data_dir());
  ASSERT_TRUE(frozen.mounted()) << frozen.error();

  EXPECT_EQ(history_ids(), stored);
  EXPECT_TRUE(testing::call(app, "get_settings").ok);
  EXPECT_TRUE(testing::call(app, "summary").ok);
  expect_writes_refused("unable to open database file");
  // The dictation completes and is typed; its row cannot be stored, which its notice tells.
  auto dictation = dictate();
  EXPECT_TRUE(dictation.ok) << dictation.text;
  EXPECT_EQ(history_ids(), stored);

  frozen.release();
  const auto contents = testing::read_database_file(db_file());
  EXPECT_EQ(contents.integrity, "ok");
  EXPECT_EQ(contents.history_ids, stored);
  ASSERT_TRUE(dictate().ok);
  EXPECT_EQ(history_ids().size(), stored.size() + 1) << "writes work again once the disk does";
}

// What the removed file held is gone with it: the history shows the new, empty file at the path,
// and what is written afterwards goes there and is there after a restart.
TEST_F(DatabaseFaults, DeletedFileIsMadeAgainAndKeepsWhatIsWrittenAfter) {
  open_and_fill(3);
  fs::remove(db_file());
  EXPECT_TRUE(history_ids().empty()) << "the removed file's rows are still listed";
  ASSERT_TRUE(dictate().ok);
  const auto now_listed = history_ids();
  EXPECT_EQ(now_listed.size(), 1u);
  EXPECT_EQ(testing::read_database_file(db_file()).history_ids, now_listed);

  auto next = testing::make_app_shell(data_dir());
  AppHandle next_app(next);
  ASSERT_TRUE(init_db(next_app).ok());
  EXPECT_EQ(testing::call(next_app, "list_history").json().size(), 1u);
}

// A restore or a sync tool puts a copy in the file's place while the program runs: what is
// written afterwards goes into the file at the path, and is there after a restart.
TEST_F(DatabaseFaults, ReplacedFileIsReopenedAndKeepsWhatIsWrittenAfter) {
  open_and_fill(3);
  const std::string file = db_file().string();
  ASSERT_EQ(std::system(("sqlite3 '" + file + "' \".backup '" + file + ".tmp'\" && mv '" + file +
                         ".tmp' '" + file + "'")
                            .c_str()),
            0);

  ASSERT_TRUE(dictate().ok);
  Settings changed;
  changed.auto_inject = false;
  const auto saved =
      testing::call(app, "update_settings", {{"settings", json::parse(settings_to_text(changed))}});
  EXPECT_TRUE(saved.ok) << saved.text;
  const auto now_listed = history_ids();
  EXPECT_EQ(now_listed.size(), stored.size() + 1);
  EXPECT_EQ(testing::read_database_file(db_file()).history_ids, now_listed);

  auto next = testing::make_app_shell(data_dir());
  AppHandle next_app(next);
  ASSERT_TRUE(init_db(next_app).ok());
  EXPECT_EQ(testing::call(next_app, "get_settings").json()["autoInject"], false);
  EXPECT_EQ(testing::call(next_app, "list_history").json().size(), now_listed.size());
}

TEST_F(DatabaseFaults, GarbageFileFailsEveryCommandAndIsLeftAsFound) {
  open_and_fill(3);
  {
    std::mt19937 random(11);
    std::string garbage(fs::file_size(db_file()), '\0');
    for (auto& c : garbage) c = static_cast<char>(random());
    // Over the same file, as another program writing into it would.
    const int fd = ::open(db_file().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, garbage.data(), garbage.size()), static_cast<ssize_t>(garbage.size()));
    ::close(fd);
  }
  const std::string garbage = testing::file_bytes(db_file());
  constexpr char kNotADatabase[] = "file is not a database";
  for (const char* command : {"list_history", "get_settings", "summary", "list_entries"}) {
    EXPECT_EQ(testing::call(app, command).text, kNotADatabase) << command;
  }
  expect_writes_refused(kNotADatabase);
  // A dictation cannot start: its settings cannot be read.
  EXPECT_EQ(testing::call(app, "start_capture").text, kNotADatabase);

  // The next start reports it and runs without a database; the file is not touched.
  auto next = testing::make_app_shell(data_dir());
  AppHandle next_app(next);
  auto reopened = init_db(next_app);
  ASSERT_FALSE(reopened.ok());
  EXPECT_EQ(reopened.error(), kNotADatabase);
  EXPECT_EQ(testing::call(next_app, "get_settings").text, "database not initialized");
  EXPECT_EQ(testing::file_bytes(db_file()), garbage);
}

}  // namespace
}  // namespace talvora
