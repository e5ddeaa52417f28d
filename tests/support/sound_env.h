#pragma once
// The real PulseAudio server of scripts/with-test-env.sh: its virtual microphone "vmic", fed by
// whatever is played into the null sink "vsink", and speech made with espeak-ng and sox.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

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
  // The exit status, or -1.
  int wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

}  // namespace talvora::testing
