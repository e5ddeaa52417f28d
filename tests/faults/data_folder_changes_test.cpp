// The data folder changed from outside while the program runs, as an ordinary user's program
// (without root's file capabilities): its modes taken away and given back, or the folder removed.
// Once writing can work again, the next row is stored, and it is there after a restart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "faults/child_program.h"
#include "faults/data_folder.h"

namespace talvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DataFolderChanges : public testing::DataFolder {
 protected:
  // The program's answer to `command` (see fault_child.cpp): "rows N" after one more
  // dictation, "read" after reads at once, "entries N" after dictionary rules added at once.
  static std::string ask(testing::ChildProgram& program, const char* command) {
    if (!program.write_line(command)) return "not written";
    return program.read_line(60s).value_or("no answer");
  }
  static std::string dictate_in(testing::ChildProgram& program) { return ask(program, "dictate"); }

  // The rows of `command` that a new start finds.
  std::size_t rows_after_a_restart(const char* command = "list_history") {
    auto next = testing::make_app_shell(data_dir());
    AppHandle next_app(next);
    if (!init_db(next_app).ok()) return 0;
    auto listed = testing::call(next_app, command, {{"limit", 1000}});
    return listed.ok ? listed.json().size() : 0;
  }
};

TEST_F(DataFolderChanges, ModesGivenBackAreWrittenToWithoutARestart) {
  struct Case {
    const char* name;
    bool file_too;
  };
  for (const Case& c : {Case{"the folder", false}, Case{"the folder and the file", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove(db_file());
    testing::ChildProgram program({TALVORA_FAULT_CHILD, "commands", data_dir().string()});
    ASSERT_TRUE(program.started());
    ASSERT_EQ(dictate_in(program), "rows 1");

    auto set_modes = [&](mode_t folder, mode_t file) {
      return ::chmod(data_dir().c_str(), folder) == 0 &&
             (!c.file_too || ::chmod(db_file().c_str(), file) == 0);
    };
    ASSERT_TRUE(set_modes(0555, 0444));
    EXPECT_EQ(dictate_in(program), "rows 1") << "stored in a read-only folder";
    // The views' reads at once meanwhile open more connections, read-only ones where the file
    // is: they must not be the ones that write once the modes are back.
    EXPECT_EQ(ask(program, "read"), "read");

    ASSERT_TRUE(set_modes(0755, 0644));
    EXPECT_EQ(ask(program, "add"), "entries 4") << "not stored once the modes were given back";
    EXPECT_EQ(dictate_in(program), "rows 2");
    program.kill_now();
    EXPECT_EQ(rows_after_a_restart(), 2u);
    EXPECT_EQ(rows_after_a_restart("list_entries"), 4u);
  }
}

// What was in the removed file is gone with it: the history shows what is at the path now, and
// the next row goes into a whole new database there.
TEST_F(DataFolderChanges, RemovedFolderIsMadeAgainWithItsWholeSchema) {
  testing::ChildProgram program({TALVORA_FAULT_CHILD, "commands", data_dir().string()});
  ASSERT_TRUE(program.started());
  ASSERT_EQ(dictate_in(program), "rows 1");
  ASSERT_EQ(dictate_in(program), "rows 2");

  fs::remove_all(data_dir());
  EXPECT_EQ(dictate_in(program), "rows 1") << "the removed file's rows were listed, or lost";
  EXPECT_EQ(testing::schema_objects(db_file()), 5);
  EXPECT_EQ(dictate_in(program), "rows 2");
  program.kill_now();
  EXPECT_EQ(rows_after_a_restart(), 2u);
}

}  // namespace
}  // namespace talvora
