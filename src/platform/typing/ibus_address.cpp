#include "platform/typing/ibus_address.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

namespace talvora::platform::typing {
namespace {

// IBus writes a few lines; anything much larger is not its file.
constexpr std::size_t kAddressFileLimit = 4096;

// The machine's id as libdbus reads it, which Qt's module puts in the file's name.
std::string machine_id() {
  for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
    std::ifstream in(path);
    std::string id;
    std::getline(in, id);
    id = id.substr(0, id.find('\r'));
    if (!id.empty()) return id;
  }
  return {};
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class Read { missing, text, refused };

// Opened without waiting (a FIFO would hold the open until a writer came) and without following
// a link, then taken only as a regular file of the user's no larger than the bound.
Read read_own_regular_file(const std::string& path, std::string& text) {
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return errno == ENOENT || errno == ENOTDIR ? Read::missing : Read::refused;
  struct stat about {};
  if (fstat(file.get(), &about) != 0 || !S_ISREG(about.st_mode) || about.st_uid != geteuid()) {
    return Read::refused;
  }
  char buffer[kAddressFileLimit + 1];
  std::size_t filled = 0;
  while (filled < sizeof buffer) {
    const ssize_t got = read(file.get(), buffer + filled, sizeof buffer - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Read::refused;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kAddressFileLimit) return Read::refused;
  text.assign(buffer, filled);
  return Read::text;
}

bool daemon_runs(std::string_view pid_text) {
  long pid = 0;
  const auto [end, error] =
      std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (error != std::errc() || end != pid_text.data() + pid_text.size() || pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace

std::string ibus_address_file(const std::string& config_home, const std::string& home,
                              const std::string& display) {
  std::string config = config_home;
  if (config.empty() || config.front() != '/') {
    if (home.empty()) return {};
    config = home + "/.config";
  }
  // Host and number, as the module splits DISPLAY.
  std::string host = "unix";
  std::size_t at = 0;
  if (const auto colon = display.find(':'); colon != std::string::npos) {
    if (colon > 0) host = display.substr(0, colon);
    at = colon + 1;
  }
  const std::size_t dot = display.find('.', at);
  const std::string number =
      display.substr(at, dot == std::string::npos || dot == 0 ? std::string::npos : dot - at);
  const std::string id = machine_id();
  if (id.empty()) return {};
  return config + "/ibus/bus/" + id + "-" + host + "-" + number;
}

bool is_local_socket_address(std::string_view address) {
  // GDBus tries each of several addresses separated by ';' in turn.
  if (address.find(';') != std::string_view::npos) return false;
  constexpr std::string_view kUnix = "unix:";
  if (!address.starts_with(kUnix)) return false;
  const std::string_view keys = address.substr(kUnix.size());
  return keys.starts_with("path=") || keys.starts_with("abstract=") ||
         keys.find(",path=") != std::string_view::npos ||
         keys.find(",abstract=") != std::string_view::npos;
}

IBusAddress read_ibus_address(const std::string& path) {
  std::string text;
  switch (read_own_regular_file(path, text)) {
    case Read::missing:
      return {};
    case Read::refused:
      return {IBusAddress::Found::refused, {}};
    case Read::text:
      break;
  }
  std::istringstream lines(text);
  std::string line, address, pid;
  while (std::getline(lines, line)) {
    if (line.empty() || line.front() == '#') continue;
    constexpr std::string_view kAddress = "IBUS_ADDRESS=", kPid = "IBUS_DAEMON_PID=";
    if (line.starts_with(kAddress)) address = line.substr(kAddress.size());
    if (line.starts_with(kPid)) pid = line.substr(kPid.size());
  }
  // A daemon that has ended leaves its file behind; the module is not connected then either.
  if (address.empty() || !daemon_runs(pid)) return {};
  if (!is_local_socket_address(address)) return {IBusAddress::Found::refused, {}};
  return {IBusAddress::Found::socket, address};
}

IBusAddress ibus_address_for(const IBusAddressPlace& place) {
  const std::string file = !place.address_file.empty()
                               ? place.address_file
                               : ibus_address_file(place.config_home, place.home, place.display);
  if (file.empty()) return {};
  return read_ibus_address(file);
}

}  // namespace talvora::platform::typing
