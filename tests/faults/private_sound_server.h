#pragma once
// A PulseAudio server of the test's own, with the same virtual microphone as the test
// environment's ("vmic", fed by the null sink "vsink"), so that a test can stop it without
// taking the shared one from the other tests. This process and the programs it starts reach it
// through PULSE_SERVER.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/sound_env.h"
#include "support/test_shell.h"

namespace talvora::testing {

class PrivateSoundServer {
 public:
  PrivateSoundServer() {
    const auto runtime = dir_.path() / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(dir_.path().c_str(), 0700);
    ::chmod(runtime.c_str(), 0700);
    socket_ = "unix:" + (dir_.path() / "native").string();
    std::ofstream(dir_.path() / "vmic.pa")
        << "load-module module-null-sink sink_name=vsink\n"
           "load-module module-remap-source master=vsink.monitor "
           "source_name=vmic\n"
           "set-default-source vmic\n"
           "set-default-sink vsink\n"
           "load-module module-native-protocol-unix auth-anonymous=1 socket="
        << (dir_.path() / "native").string() << "\n";
    ::setenv("PULSE_SERVER", socket_.c_str(), 1);
    start();
  }
  ~PrivateSoundServer() {
    stop();
    clock_.reset();
    ::unsetenv("PULSE_SERVER");
  }
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  bool ready() const { return ready_; }

  // Starts the server (again, after `stop`, as an update or a crash's restart does) and waits
  // until its microphone delivers.
  void start() {
    ready_ = false;
    clock_.reset();
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                                 "--system=false", "-n", "-F", (dir_.path() / "vmic.pa").string()},
        // Off the session bus, where the shared server already holds PulseAudio's name.
        std::vector<std::string>{
            "XDG_RUNTIME_DIR=" + (dir_.path() / "runtime").string(), "HOME=" + dir_.path().string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_.path() / "no-bus").string()});
    for (int i = 0; i < 200 && !answers(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!answers()) return;
    // The null sink keeps time only while something plays into it.
    clock_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "pacat", "--playback", "--device=vsink", "--latency-msec=20", "/dev/zero"});
    for (int i = 0; i < 100; ++i) {
      if (command_output("timeout 1 parec -d vmic 2>/dev/null | head -c 256 | wc -c").find("256") !=
          std::string::npos) {
        ready_ = true;
        return;
      }
    }
  }

  // Takes every source away while the server runs, as unplugging the only microphone does
  // when no other input is left: the microphone and the sink whose monitor feeds it.
  void remove_every_source() {
    command_output("pactl unload-module module-remap-source; pactl unload-module module-null-sink");
  }

  // Ends the server as a logout would, and waits until it is gone.
  void stop() {
    if (!server_) return;
    command_output("pactl exit 2>/dev/null");
    server_->wait();
    server_.reset();
  }

  // Ends the server as a crash does (SIGKILL), and waits until it is gone.
  void kill() {
    if (!server_) return;
    ::kill(server_->pid(), SIGKILL);
    server_->wait();
    server_.reset();
  }

 private:
  bool answers() const { return std::system("pactl info >/dev/null 2>&1") == 0; }

  TempDir dir_;
  std::string socket_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> clock_;
  bool ready_ = false;
};

}  // namespace talvora::testing
