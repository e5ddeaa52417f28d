// The credential store absent or locked. Each case runs the account commands in a child on a
// session bus of its own, so the test environment's keyring is never locked or hidden. The
// child's bus has no display, so gnome-keyring cannot put up an unlock prompt that would wait
// for a person.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "faults/child_program.h"
#include "support/test_shell.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;

constexpr char kSignedOut[] = R"({"configured":false,"verified":false,"email":null})";
constexpr char kSignIn[] =
    "Sign in to Kestrune to use cloud transcription. Settings → Account → Sign in.";
constexpr char kNoAccess[] = "Couldn't access platform secure storage: ";

// A session bus that offers no services at all.
constexpr char kBareBus[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

std::vector<std::string> lines_of(testing::ChildProgram& child) {
  std::vector<std::string> lines;
  while (auto line = child.read_line(90s)) lines.push_back(*line);
  return lines;
}

class SecretServiceFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(dir_.path().c_str(), 0700);
    child_ = TALVORA_FAULT_CHILD;
  }
  // `env -u` first: the child must not reach the test environment's bus, keyring or display.
  std::vector<std::string> isolated(std::vector<std::string> command) const {
    std::vector<std::string> argv = {"env",
                                     "-u",
                                     "DISPLAY",
                                     "-u",
                                     "DBUS_SESSION_BUS_ADDRESS",
                                     "-u",
                                     "GNOME_KEYRING_CONTROL",
                                     "-u",
                                     "XDG_DATA_HOME",
                                     "-u",
                                     "XDG_CONFIG_HOME",
                                     "HOME=" + dir_.path().string(),
                                     "XDG_RUNTIME_DIR=" + dir_.path().string()};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  }

  testing::TempDir dir_;
  std::string child_;
};

TEST_F(SecretServiceFaults, AbsentServiceReadsAsNoKeyAndRefusesChanges) {
  const auto config = dir_.path() / "bare-bus.conf";
  std::ofstream(config) << kBareBus;
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no session bus",
       isolated({"env", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_.path() / "none").string(),
                 child_, "secrets"}),
       "Could not connect: No such file or directory"},
      {"a bus without the Secret Service",
       isolated({"dbus-run-session", "--config-file=" + config.string(), "--", child_, "secrets"}),
       "The name org.freedesktop.secrets was not provided by any .service files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ChildProgram child(c.argv);
    ASSERT_TRUE(child.started());
    const std::string refused = std::string(kNoAccess) + c.reason;
    EXPECT_EQ(lines_of(child), (std::vector<std::string>{
                                   std::string("auth_status ok ") + kSignedOut,
                                   "set_api_key failed " + refused,
                                   "clear_api_key failed " + refused,
                                   std::string("cloud failed ") + kSignIn,
                               }));
  }
}

// The session bus as usual, except that the Secret Service refuses to describe our stored item
// (the first item of the login collection), as a confining policy may: a search that lists it
// fails.
constexpr char kItemRefusingBus[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="mandatory">
    <deny send_destination="org.freedesktop.secrets"
          send_interface="org.freedesktop.DBus.Properties"
          send_path="/org/freedesktop/secrets/collection/login/1"/>
  </policy>
</busconfig>
)";

// A locked keyring hides the key from reads and refuses changes; signing out must not claim to
// have removed a key that is still stored, neither when the key is seen to stay nor when the
// search that would tell fails.
TEST_F(SecretServiceFaults, LockedKeyringRefusesChangesAndKeepsTheKey) {
  const auto config = dir_.path() / "item-refusing-bus.conf";
  std::ofstream(config) << kItemRefusingBus;
  struct Case {
    const char* name;
    std::vector<std::string> bus;
    std::string clear_refused;
  };
  const std::vector<Case> cases = {
      {"the locked key is found", {"dbus-run-session", "--"}, "the stored secret is locked"},
      {"the search for it fails",
       {"dbus-run-session", "--config-file=" + config.string(), "--"},
       "No such secret item at path: /org/freedesktop/secrets/collection/login/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> command = c.bus;
    command.insert(command.end(), {"sh", "-c",
                                   "echo -n pw | gnome-keyring-daemon --unlock "
                                   "--components=secrets >/dev/null 2>&1; exec \"$0\" "
                                   "secrets lock",
                                   child_});
    testing::ChildProgram child(isolated(command));
    ASSERT_TRUE(child.started());
    EXPECT_EQ(lines_of(child),
              (std::vector<std::string>{
                  "store ok ",
                  "locked",
                  std::string("auth_status ok ") + kSignedOut,
                  std::string("set_api_key failed ") + kNoAccess +
                      "Cannot create an item in a locked collection",
                  std::string("clear_api_key failed ") + kNoAccess + c.clear_refused,
                  std::string("cloud failed ") + kSignIn,
                  "left 1",
              }));
  }
}

}  // namespace
}  // namespace talvora
