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

class DesktopApp {
 public:
  DesktopApp(const std::vector<std::string>& argv, const std::string& window_class,
             const std::vector<std::string>& extra_env = {})
      : process_(argv, extra_env) {
    const std::string search = "xdotool search --onlyvisible --class '" + window_class + "'";
    for (int i = 0; i < 400 && process_.started() && !focused_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::istringstream windows(command_output(search + " 2>/dev/null"));
      for (std::string w; !focused_ && windows >> w;) {
        command_output("xdotool windowactivate --sync " + w + " 2>/dev/null");
        focused_ = command_output("xdotool getactivewindow 2>/dev/null") == w + "\n";
      }
    }
    // The window has the focus before the widget in it is ready for keys.
    if (focused_) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  bool focused() const { return focused_; }
  pid_t pid() const { return process_.pid(); }

 private:
  ChildProcess process_;
  bool focused_ = false;
};

}  // namespace talvora::testing
