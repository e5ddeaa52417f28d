#pragma once
// A program from the system on the test display, given the keyboard focus, and the reader a
// terminal runs to write every byte typed into a file.
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_text.h"
#include "support/sound_env.h"

namespace talvora::testing {

// The command line of a terminal's reader: no echo, every byte typed appended to `file`.
inline std::string terminal_reader(const std::filesystem::path& file) {
  return "stty -icanon -echo; exec cat > '" + file.string() + "'";
}
// The same with the echo a shell leaves on: the terminal shows each byte as the reader gets it.
inline std::string echoing_terminal_reader(const std::filesystem::path& file) {
  return "stty -icanon echo; exec cat > '" + file.string() + "'";
}

class DesktopApp {
 public:
  DesktopApp(const std::vector<std::string>& argv, const std::string& window_class,
             const std::vector<std::string>& extra_env = {})
      : process_(argv, extra_env) {
    const std::string search = "xdotool search --onlyvisible --class '" + window_class + "'";
    // A loaded machine takes LibreOffice or a JVM many seconds to show its first window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (process_.started() && !focused_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::istringstream windows(command_output(search + " 2>/dev/null"));
      for (std::string w; !focused_ && windows >> w;) {
        command_output("xdotool windowactivate --sync " + w + " 2>/dev/null");
        focused_ = command_output("xdotool getactivewindow 2>/dev/null") == w + "\n";
        if (focused_) window_ = w;
      }
    }
    if (focused_) wait_until_idle();
  }
  bool focused() const { return focused_; }
  pid_t pid() const { return process_.pid(); }
  // The id of the window given the focus, as xdotool gives it.
  const std::string& window() const { return window_; }

 private:
  // The window has the focus before the widget in it is ready for keys: LibreOffice with GTK 3
  // lost the first keys of a text typed while it still worked at full speed for a second after
  // its window appeared. So the window's process (a launcher's child, for some) is given time
  // until it has used no processor time for half a second.
  void wait_until_idle() const {
    using namespace std::chrono_literals;
    const std::string owner = command_output("xdotool getwindowpid " + window_ + " 2>/dev/null");
    const std::filesystem::path stat = "/proc/" + owner.substr(0, owner.find('\n')) + "/stat";
    std::string last = cpu_time(stat);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    auto quiet_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quiet_since < 500ms &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      const std::string now = cpu_time(stat);
      if (now != last) quiet_since = std::chrono::steady_clock::now();
      last = now;
    }
  }
  // The user and system time the process has used, as /proc gives them.
  static std::string cpu_time(const std::filesystem::path& stat) {
    const std::string text = file_text(stat);
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string field, times;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) times += field + " ";
    }
    return times;
  }

  ChildProcess process_;
  bool focused_ = false;
  std::string window_;
};

}  // namespace talvora::testing
