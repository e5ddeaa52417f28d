#include "platform/typing/borrow_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace talvora::platform::typing {
namespace {

constexpr const char* kFolder = "talvora";
constexpr std::string_view kPrefix = "typer-";
constexpr std::string_view kSuffix = ".rec";
constexpr std::string_view kTempSuffix = ".tmp";
// A record names at most every key code of the core map: a few kilobytes.
constexpr std::size_t kMaxRecordBytes = 16 * 1024;

// `text` as a number, or nothing when it is anything else.
template <class T>
std::optional<T> number_in(std::string_view text, int base = 10) {
  T value{};
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The display as the server knows it, "host:number", without the screen: one keyboard map per
// server. Characters that do not belong in a file name become '_'.
std::string display_key(Display* d) {
  std::string name = DisplayString(d);
  const auto colon = name.rfind(':');
  if (colon != std::string::npos) {
    const auto dot = name.find('.', colon);
    if (dot != std::string::npos) name.erase(dot);
  }
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == ':' || c == '.' || c == '_';
    if (!plain) c = '_';
  }
  return name;
}

struct ProcessStatus {
  char state = '?';
  unsigned long long start = 0;  // clock ticks after boot
};

// From /proc/PID/stat: the state (field 3) and the start time (field 22). The name (field 2)
// stands in parentheses and may hold any character, ')' too: the fields after it begin after the
// last ')'.
std::optional<ProcessStatus> process_status(long pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  ProcessStatus status;
  fields >> status.state;
  std::string skipped;
  for (int field = 4; field < 22; ++field) fields >> skipped;
  if (!(fields >> status.start)) return std::nullopt;
  return status;
}

// A zombie has ended: only its parent has not yet collected it.
bool run_alive(long pid, unsigned long long start) {
  const auto status = process_status(pid);
  return status && status->start == start && status->state != 'Z' && status->state != 'X';
}

struct RunName {
  long pid = 0;
  unsigned long long start = 0;
  bool temporary = false;
};

// "typer-DISPLAY-PID-START-TYPER.rec", or its temporary ".typer-....tmp", for `display`.
std::optional<RunName> parse_name(std::string_view name, std::string_view display) {
  RunName run;
  run.temporary = name.starts_with('.');
  if (run.temporary) name.remove_prefix(1);
  const std::string_view suffix = run.temporary ? kTempSuffix : kSuffix;
  if (!name.starts_with(kPrefix) || !name.ends_with(suffix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(suffix.size());
  if (!name.starts_with(display) || name.substr(display.size()).find('-') != 0) return std::nullopt;
  name.remove_prefix(display.size() + 1);
  const auto first = name.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = name.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto pid = number_in<long>(name.substr(0, first));
  const auto start = number_in<unsigned long long>(name.substr(first + 1, second - first - 1));
  const auto typer = number_in<std::uintptr_t>(name.substr(second + 1), 16);
  if (!pid || !start || !typer || *pid <= 0) return std::nullopt;
  run.pid = *pid;
  run.start = *start;
  return run;
}

// The contents of a record file: only a regular file of the user's own that no one else may
// read or write, opened without following a link and without waiting on a FIFO, up to a bound.
std::optional<std::string> read_record_file(int folder, const char* name) {
  FileDescriptor fd(openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || fstat(fd.get(), &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    return std::nullopt;
  }
  std::string text(kMaxRecordBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxRecordBytes) return std::nullopt;
  text.resize(got);
  return text;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// $XDG_RUNTIME_DIR/talvora, made if missing; only a folder of the user's own that no one else
// may enter.
FileDescriptor open_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') {
    std::fprintf(stderr,
                 "[talvora] XDG_RUNTIME_DIR is not set: key codes borrowed for typing are not "
                 "recorded, and a run that dies leaves them bound\n");
    return {};
  }
  FileDescriptor base(open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base.valid() && mkdirat(base.get(), kFolder, 0700) != 0 && errno != EEXIST) base = {};
  FileDescriptor folder;
  if (base.valid()) {
    folder = FileDescriptor(
        openat(base.get(), kFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  struct stat info {};
  if (!folder.valid() || fstat(folder.get(), &info) != 0 || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    std::fprintf(stderr,
                 "[talvora] %s/%s is not a folder of this user's own with mode 0700: key codes "
                 "borrowed for typing are not recorded, and a run that dies leaves them bound\n",
                 runtime, kFolder);
    return {};
  }
  return folder;
}

}  // namespace

std::string format_run_record(const RunRecord& record) {
  std::string text = fmt::format("typing {}\n", record.typing ? 1 : 0);
  for (const RecordedCode& c : record.codes) text += fmt::format("{} {}\n", c.code, c.first_level);
  return text;
}

std::optional<RunRecord> parse_run_record(std::string_view text) {
  RunRecord record;
  bool first = true;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != "typing 0" && line != "typing 1") return std::nullopt;
      record.typing = line == "typing 1";
      first = false;
      continue;
    }
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto code = number_in<unsigned>(line.substr(0, space));
    const auto sym = number_in<unsigned long>(line.substr(space + 1));
    if (!code || !sym || *code < 8 || *code > 255 || *sym == NoSymbol) return std::nullopt;
    record.codes.push_back({static_cast<KeyCode>(*code), static_cast<KeySym>(*sym)});
  }
  if (first) return std::nullopt;
  return record;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.release();
  }
  return *this;
}

BorrowRecord::BorrowRecord() : folder_(open_folder()) {
  if (!folder_.valid()) return;
  if (const auto own = process_status(getpid())) own_start_ = own->start;
}

std::string BorrowRecord::own_name(Display* d) const {
  return fmt::format("{}{}-{}-{}-{:x}{}", kPrefix, display_key(d), getpid(), *own_start_,
                     reinterpret_cast<std::uintptr_t>(this), kSuffix);
}

// Written beside the record and renamed over it: a reader sees the old record or the new one.
void BorrowRecord::write(Display* d, const RunRecord& record) {
  if (!folder_.valid() || !own_start_) return;
  const std::string name = own_name(d);
  if (!written_.empty() && written_ != name) erase();  // typed on another display now
  const std::string temporary =
      "." + name.substr(0, name.size() - kSuffix.size()) + std::string(kTempSuffix);
  unlinkat(folder_.get(), temporary.c_str(), 0);
  FileDescriptor fd(openat(folder_.get(), temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const bool written = fd.valid() && write_all(fd.get(), format_run_record(record));
  fd = {};
  if (!written || renameat(folder_.get(), temporary.c_str(), folder_.get(), name.c_str()) != 0) {
    unlinkat(folder_.get(), temporary.c_str(), 0);
    return;
  }
  written_ = name;
}

void BorrowRecord::erase() {
  if (written_.empty()) return;
  unlinkat(folder_.get(), written_.c_str(), 0);
  written_.clear();
}

void BorrowRecord::take_back_dead_runs(Display* d,
                                       const std::function<void(const RunRecord&)>& take_back) {
  if (!folder_.valid() || !own_start_) return;
  // A listing of its own: readdir moves the descriptor it is given.
  FileDescriptor listing(openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* dir = listing.valid() ? fdopendir(listing.get()) : nullptr;
  if (dir == nullptr) return;
  listing.release();  // closedir closes it
  std::vector<std::string> names;
  for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  const std::string display = display_key(d);
  for (const std::string& name : names) {
    const auto run = parse_name(name, display);
    if (!run || run_alive(run->pid, run->start)) continue;
    if (!run->temporary) {
      const auto text = read_record_file(folder_.get(), name.c_str());
      if (!text) continue;  // not a record of ours: left as it is
      if (const auto record = parse_run_record(*text)) take_back(*record);
    }
    unlinkat(folder_.get(), name.c_str(), 0);
  }
}

}  // namespace talvora::platform::typing
