#pragma once
// An input method daemon on the test display (IBus with its XIM server, or fcitx5), with a
// configuration folder of its own under a temporary folder so that nothing of the user's is read,
// and the environment that makes GTK, Qt and Xlib programs use it. Owns the daemon and every
// process it started (its own process group, ended by its id) and the folder. Include it after
// GoogleTest: Xlib's macros break its headers.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/x_handles.h"
#include "support/sound_env.h"

namespace talvora::testing {

enum class InputMethodKind { ibus, fcitx5 };

class InputMethodDaemon {
 public:
  // `ibus_engine`: the keyboard engine IBus is given (fcitx5 follows the server's layout).
  InputMethodDaemon(InputMethodKind kind, std::string ibus_engine)
      : kind_(kind),
        engine_(std::move(ibus_engine)),
        folder_(std::filesystem::temp_directory_path() /
                ("talvora-im-" + std::to_string(getpid()) + "-" + std::to_string(++made_))) {
    std::filesystem::create_directories(config_dir());
    const std::string config = "XDG_CONFIG_HOME=" + config_dir().string();
    if (kind == InputMethodKind::ibus) {
      // setsid execs, keeping the process id, and makes the daemon the leader of a group that
      // holds its helpers (the XIM server, the engine).
      daemon_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{"setsid", "ibus-daemon", "--xim", "--panel=disable",
                                   "--emoji-extension=disable", "--config=disable"},
          std::vector<std::string>{config});
    } else {
      // fcitx5 follows the layout the server has; it does not load one of its own.
      std::filesystem::create_directories(config_dir() / "fcitx5" / "conf");
      std::ofstream(config_dir() / "fcitx5" / "conf" / "xcb.conf")
          << "Allow Overriding System XKB Settings=False\n";
      daemon_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{"setsid", "fcitx5", "-D", "--verbose=*=1"},
          std::vector<std::string>{config});
    }
    ready_ = daemon_->started() && wait_until_ready();
  }
  ~InputMethodDaemon() {
    if (daemon_ && daemon_->started()) {
      const pid_t group = daemon_->pid();
      kill(-group, SIGTERM);
      daemon_.reset();  // ends and reaps the daemon itself
      for (int i = 0; i < 100 && kill(-group, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      kill(-group, SIGKILL);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  InputMethodDaemon(const InputMethodDaemon&) = delete;
  InputMethodDaemon& operator=(const InputMethodDaemon&) = delete;

  bool ready() const { return ready_; }
  // The daemon itself (for IBus, its bus).
  pid_t pid() const { return daemon_->pid(); }
  const char* name() const { return kind_ == InputMethodKind::ibus ? "IBus" : "fcitx5"; }
  // The configuration folder its clients are given, where IBus keeps its bus address.
  std::string config_home() const { return config_dir().string(); }
  // What a program started for it gets in its environment.
  std::vector<std::string> client_env() const {
    const std::string module = kind_ == InputMethodKind::ibus ? "ibus" : "fcitx";
    return {"GTK_IM_MODULE=" + module, "QT_IM_MODULE=" + module, "XMODIFIERS=@im=" + module,
            "XDG_CONFIG_HOME=" + config_dir().string(), "LANG=C.UTF-8"};
  }

 private:
  std::filesystem::path config_dir() const { return folder_ / "config"; }
  // Its XIM server owns its selection, and it answers on its bus; IBus is given the keyboard
  // engine a desktop selects at login for the layout (without one it passes every key on
  // untouched).
  bool wait_until_ready() {
    const std::string server = kind_ == InputMethodKind::ibus ? "ibus" : "fcitx";
    const std::string env = "XDG_CONFIG_HOME='" + config_dir().string() + "' ";
    const std::string ready =
        kind_ == InputMethodKind::ibus
            ? env + "ibus engine " + engine_ + " >/dev/null 2>&1 && " + env +
                  "ibus engine 2>/dev/null | grep -qx " + engine_
            : std::string(
                  "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                  "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                  "string:org.fcitx.Fcitx5 | grep -q 'boolean true'");
    for (int i = 0; i < 200; ++i) {
      if (command_output("(" + ready + ") && echo yes") == "yes\n" && xim_owned(server)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Whether a client owns the selection "@server=NAME" (the XIM server is listening).
  static bool xim_owned(const std::string& server) {
    platform::DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return false;
    const Atom selection = XInternAtom(display.get(), ("@server=" + server).c_str(), True);
    return selection != 0 && XGetSelectionOwner(display.get(), selection) != 0;
  }

  InputMethodKind kind_;
  std::string engine_;
  std::filesystem::path folder_;
  std::unique_ptr<ChildProcess> daemon_;
  bool ready_ = false;
  static inline int made_ = 0;
};

}  // namespace talvora::testing
