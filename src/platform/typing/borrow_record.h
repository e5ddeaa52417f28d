#pragma once
// The record of the key codes a typer borrowed, kept where the next run on the same display finds
// it: a file under $XDG_RUNTIME_DIR/talvora, named for the display and the run (its pid, the
// process's start time and the typer). Only the user's own programs can write there: a window
// property, which every client of the display can write, is not trusted with the user's keys.
// A run is told alive by its pid and its start time, so that a reused pid or a zombie does not
// keep a dead run's codes bound. Owned by `BorrowedCodes`, under the typer's turn.
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::platform::typing {

struct RecordedCode {
  KeyCode code = 0;
  KeySym first_level = NoSymbol;  // what tells the code as still the run's own
};

struct RunRecord {
  bool typing = false;  // a typing was under way: its keys may still be down
  std::vector<RecordedCode> codes;
};

// Writes and reads records as text: "typing 0|1", then one "CODE KEYSYM" line per code.
std::string format_run_record(const RunRecord& record);
std::optional<RunRecord> parse_run_record(std::string_view text);

// A descriptor of our own, closed once.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

class BorrowRecord {
 public:
  // Opens (or makes) the folder; without one, says so once on standard error, and then records
  // nothing and takes nothing back.
  BorrowRecord();
  ~BorrowRecord() = default;
  BorrowRecord(const BorrowRecord&) = delete;
  BorrowRecord& operator=(const BorrowRecord&) = delete;

  // Replaces this typer's record for display `d` at once (a run killed meanwhile leaves either
  // the old record or the new one).
  void write(Display* d, const RunRecord& record);
  void erase();
  // Hands `take_back` every record on display `d` of a run that is no longer alive, then removes
  // it. A file that is not a regular file of the user's own with mode 0600 is passed over.
  void take_back_dead_runs(Display* d, const std::function<void(const RunRecord&)>& take_back);

 private:
  std::string own_name(Display* d) const;

  FileDescriptor folder_;
  std::optional<unsigned long long> own_start_;
  std::string written_;  // the name of the record on file, or empty
};

}  // namespace talvora::platform::typing
