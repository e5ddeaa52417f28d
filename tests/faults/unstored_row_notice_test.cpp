// A dictation whose history row the disk refuses: the text still comes back and is typed, and
// its notice says that it was not kept, and why, rather than that all went well.
#include <gtest/gtest.h>

#include "faults/data_folder.h"
#include "faults/private_mounts.h"

namespace talvora {
namespace {

class UnstoredRowNotice : public testing::DataFolder {};

TEST_F(UnstoredRowNotice, ReadOnlyFolderTellsTheRowWasNotKept) {
  TALVORA_REQUIRE_PRIVATE_MOUNTS();
  open_and_fill(1);
  auto frozen = testing::ScopedMount::read_only(data_dir());
  ASSERT_TRUE(frozen.mounted()) << frozen.error();

  auto dictation = dictate();
  EXPECT_TRUE(dictation.ok) << dictation.text;
  const auto last = shell->events().back();
  EXPECT_EQ(last.name, "capture");
  EXPECT_EQ(last.payload["state"], "complete");
  // The silent model's text is empty: nothing was typed.
  EXPECT_EQ(last.payload["error"],
            "Transcribed, but not kept in the history: unable to open database file");
  EXPECT_EQ(history_ids(), stored);
}

}  // namespace
}  // namespace talvora
