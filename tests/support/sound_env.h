#pragma once
// The real PulseAudio server of scripts/with-test-env.sh: its virtual microphone "vmic", fed by
// whatever is played into the null sink "vsink", and speech made with espeak-ng and sox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace talvora::testing {

inline bool inside_test_env() {
  return std::getenv("TALVORA_TEST_ENV_INNER") != nullptr;
}

#define TALVORA_REQUIRE_TEST_ENV()                                                  \
  do {                                                                              \
    if (!::talvora::testing::inside_test_env())                                     \
      GTEST_SKIP() << "needs scripts/with-test-env.sh (PulseAudio, Xvfb, keyring)"; \
  } while (0)

// The standard output of a shell command.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// A child process that is ended by its id when it goes out of scope.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env_strings) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), env.data()) != 0) pid_ = -1;
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      wait();
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit status, or -1.
  int wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Waits until the child has ended and leaves it uncollected: a zombie that keeps its pid. A
  // killed process is still running its exit (freeing its memory) for a while after the kill.
  bool wait_until_zombie() {
    siginfo_t info{};
    return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0;
  }

 private:
  pid_t pid_ = -1;
};

struct Speech {
  std::filesystem::path wav;
  double seconds = 0;
  double peak = 0;  // largest absolute sample, 0..1
};

// Spoken words as a 44.1 kHz stereo WAV file, the virtual microphone's own format.
inline Speech make_speech(const std::filesystem::path& dir, const std::string& words) {
  Speech speech;
  const auto raw = dir / "speech-raw.wav";
  speech.wav = dir / "speech.wav";
  ChildProcess espeak({"espeak-ng", "-w", raw.string(), words});
  EXPECT_EQ(espeak.wait(), 0) << "espeak-ng failed";
  ChildProcess sox({"sox", raw.string(), "-r", "44100", "-c", "2", speech.wav.string()});
  EXPECT_EQ(sox.wait(), 0) << "sox failed";
  speech.seconds = std::stod(command_output("soxi -D '" + speech.wav.string() + "'"));
  std::istringstream stat(command_output("sox '" + speech.wav.string() + "' -n stat 2>&1"));
  for (std::string line; std::getline(stat, line);) {
    if (line.rfind("Maximum amplitude:", 0) == 0) speech.peak = std::stod(line.substr(18));
  }
  return speech;
}

// Plays the file into the null sink, so it comes out of "vmic"; returns when it has played.
inline void play_into_microphone(const std::filesystem::path& wav) {
  ChildProcess paplay({"paplay", "-d", "vsink", wav.string()});
  EXPECT_EQ(paplay.wait(), 0) << "paplay failed";
}

struct SourceInfo {
  std::string description;
  int channels = 0;
  int rate = 0;
};

// What the server says of one source: its description from `pactl list sources`, its channels
// and rate from the short listing ("index name driver s16le 2ch 44100Hz state").
inline SourceInfo source_info(const std::string& name) {
  SourceInfo info;
  std::istringstream details(command_output("pactl list sources"));
  bool mine = false;
  for (std::string line; std::getline(details, line);) {
    const auto first = line.find_first_not_of(" \t");
    const auto text = first == std::string::npos ? std::string() : line.substr(first);
    if (text.rfind("Name: ", 0) == 0) mine = text.substr(6) == name;
    if (mine && text.rfind("Description: ", 0) == 0) info.description = text.substr(13);
  }
  std::istringstream rows(command_output("pactl list short sources"));
  for (std::string line; std::getline(rows, line);) {
    std::istringstream fields(line);
    std::string index, source, driver, format, channels, rate;
    fields >> index >> source >> driver >> format >> channels >> rate;
    if (source != name) continue;
    info.channels = std::stoi(channels);  // "2ch"
    info.rate = std::stoi(rate);          // "44100Hz"
  }
  return info;
}

// A source of the server fed through a FIFO by a child process at a chosen multiple of real
// time, so minutes of recording pass in seconds. The pipe source has no clock of its own: it
// delivers what is written as soon as it is written. 44.1 kHz, 2 channels, signed 16-bit.
class PacedSource {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kChannels = 2;

  PacedSource(const std::filesystem::path& dir, const std::string& name)
      : fifo_(dir / (name + ".fifo")), description_("Paced-" + name) {
    const std::string module = command_output(
        "pactl load-module module-pipe-source source_name=" + name + " file=" + fifo_.string() +
        " format=s16le rate=44100 channels=2 source_properties=device.description=" + description_);
    if (module.empty()) return;
    module_ = std::stoi(module);
    // Held open for reading and writing, so the source never sees the end of its FIFO.
    fd_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~PacedSource() {
    if (writer_ > 0) {
      kill(writer_, SIGTERM);
      wait_fed();
    }
    if (fd_ >= 0) ::close(fd_);
    unload();
  }
  PacedSource(const PacedSource&) = delete;
  PacedSource& operator=(const PacedSource&) = delete;

  bool ready() const { return fd_ >= 0; }
  const std::string& description() const { return description_; }
  // Removes the source from the server.
  void unload() {
    if (module_ >= 0) command_output("pactl unload-module " + std::to_string(module_));
    module_ = -1;
  }

  // Starts writing `seconds` of a tone at `speed` times real time, in 10 ms steps of wall time;
  // returns at once. The writer is a process of its own, so its work is not counted as ours.
  void feed(double seconds, double speed) {
    const auto frames_per_step = static_cast<std::size_t>(std::lround(kRate / 100.0 * speed));
    frames_fed_ = static_cast<std::size_t>(std::lround(seconds * kRate));
    std::vector<std::int16_t> step(frames_per_step * kChannels);
    for (std::size_t f = 0; f < frames_per_step; ++f) {
      const auto v = static_cast<std::int16_t>((f / 50) % 2 == 0 ? 8000 : -8000);
      for (int c = 0; c < kChannels; ++c) step[f * kChannels + c] = v;
    }
    const std::size_t total = frames_fed_;
    writer_ = fork();
    if (writer_ != 0) return;
    // The child: only calls that are safe after fork in a threaded process.
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (std::size_t done = 0; done < total;) {
      const std::size_t frames = std::min(frames_per_step, total - done);
      const char* p = reinterpret_cast<const char*>(step.data());
      std::size_t left = frames * kChannels * sizeof(std::int16_t);
      while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n <= 0) _exit(1);
        p += n;
        left -= static_cast<std::size_t>(n);
      }
      done += frames;
      next.tv_nsec += 10'000'000;
      if (next.tv_nsec >= 1'000'000'000) {
        next.tv_nsec -= 1'000'000'000;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    _exit(0);
  }
  // True when the writer wrote everything.
  bool wait_fed() {
    int status = 0;
    const bool ok = writer_ > 0 && waitpid(writer_, &status, 0) == writer_ && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
    writer_ = -1;
    return ok;
  }
  std::size_t frames_fed() const { return frames_fed_; }

 private:
  std::filesystem::path fifo_;
  std::string description_;
  int module_ = -1;
  int fd_ = -1;
  pid_t writer_ = -1;
  std::size_t frames_fed_ = 0;
};

}  // namespace talvora::testing
