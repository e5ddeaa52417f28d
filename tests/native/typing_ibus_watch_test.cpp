// The watch on IBus's bus that keeps keys in order for a Qt window with IBus's module, against a
// private ibus-daemon and a client of the test's own that makes the module's calls: the bus's
// worker thread notes the traffic while the test's thread, as the typing's, waits on it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/glib_handles.h"
#include "platform/typing/ibus_address.h"
#include "platform/typing/qt_ibus_module.h"
#include "support/sound_env.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;
using platform::typing::QtIBusModule;
using Clock = QtIBusModule::Clock;

constexpr KeyCode kShift = 50;
constexpr KeyCode kA = 38;

// ibus-daemon with a configuration folder of its own; the address as its file gives it.
class PrivateIBus {
 public:
  PrivateIBus()
      : folder_(
            std::filesystem::temp_directory_path() /
            ("talvora-ibus-watch-" + std::to_string(getpid()) + "-" + std::to_string(++made_))) {
    std::filesystem::create_directories(folder_);
    const std::string config = (folder_ / "config").string();
    daemon_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                                 "--config=disable"},
        std::vector<std::string>{"XDG_CONFIG_HOME=" + config,
                                 "XDG_CACHE_HOME=" + (folder_ / "cache").string(),
                                 "DISPLAY=" + kDisplay});
    for (int i = 0; i < 200 && address_.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
      const auto found = platform::typing::ibus_address_for({"", config, "", kDisplay});
      if (found.found == platform::typing::IBusAddress::Found::socket) address_ = found.address;
    }
  }
  ~PrivateIBus() {
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& address() const { return address_; }
  pid_t pid() const { return daemon_->pid(); }

 private:
  // Only names its address file: the daemon runs without its XIM server.
  static inline const std::string kDisplay = ":83";
  std::filesystem::path folder_;
  std::unique_ptr<testing::ChildProcess> daemon_;
  std::string address_;
  static inline int made_ = 0;
};

// What Qt's module does on the bus: an input context of its own, a call for each key, and a
// note of where its cursor went. Its calls are sent without waiting for their answers, as the
// module's are.
class ModuleClient {
 public:
  explicit ModuleClient(const std::string& address) {
    GError* raw = nullptr;
    connection_ = adopt(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    GErrorPtr error(raw);
    if (!connection_) return;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.IBus", "/org/freedesktop/IBus", "org.freedesktop.IBus",
        "CreateInputContext", g_variant_new("(s)", "talvora-test"), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return;
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    context_ = path;
    g_variant_unref(reply);
  }
  bool ready() const { return !context_.empty(); }

  void key(KeyCode code, bool press) {
    send("ProcessKeyEvent",
         g_variant_new("(uuu)", 0u, static_cast<guint32>(code - 8), press ? 0u : 1u << 30));
  }
  void cursor_moved() { send("SetCursorLocation", g_variant_new("(iiii)", 10, 10, 1, 16)); }

 private:
  void send(const char* method, GVariant* arguments) {
    auto message = adopt(g_dbus_message_new_method_call(
        "org.freedesktop.IBus", context_.c_str(), "org.freedesktop.IBus.InputContext", method));
    g_dbus_message_set_body(message.get(), arguments);
    g_dbus_connection_send_message(connection_.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                   nullptr, nullptr);
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
  }

  GObjectPtr<GDBusConnection> connection_;
  std::string context_;
};

class TypingIBusWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVORA_REQUIRE_TEST_ENV();
    ASSERT_FALSE(ibus_.address().empty()) << "ibus-daemon did not write its address";
  }
  PrivateIBus ibus_;
  const platform::typing::WaitsEnd never_{};  // the program does not end during these
};

// Each character as the typing sends it: the module's calls for its press and release, its
// field's note of the cursor, and the waits until IBus has answered every call.
TEST_F(TypingIBusWatch, WaitsForEveryAnswerToTheModulesCalls) {
  ModuleClient module(ibus_.address());
  ASSERT_TRUE(module.ready());
  auto watch = QtIBusModule::watch(ibus_.address(), true, never_);
  watch->listen_for(kShift);
  module.key(kShift, true);
  module.key(kShift, false);
  ASSERT_EQ(watch->learn_module(Clock::now() + 5s), QtIBusModule::Learned::module_known);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    watch->expect_press(kA);
    module.key(kA, true);
    module.key(kA, false);
    module.cursor_moved();
    ASSERT_TRUE(watch->wait_until_answered(Clock::now() + 5s));
    watch->wait_until_press_taken_in();
  }

  // IBus stopped: its answers do not come, and the wait says so by its deadline.
  kill(ibus_.pid(), SIGSTOP);
  module.key(kA, true);
  const auto began = Clock::now();
  const bool answered = watch->wait_until_answered(Clock::now() + 500ms);
  const auto waited = Clock::now() - began;
  kill(ibus_.pid(), SIGCONT);
  EXPECT_FALSE(answered);
  EXPECT_LT(waited, 3s);
  EXPECT_TRUE(watch->wait_until_answered(Clock::now() + 5s)) << "the answer came once IBus went on";
}

TEST_F(TypingIBusWatch, AFieldThatTakesNoInputMethodIsToldFromASilentIBus) {
  auto watch = QtIBusModule::watch(ibus_.address(), true, never_);
  watch->listen_for(kShift);
  EXPECT_EQ(watch->learn_module(Clock::now() + 300ms), QtIBusModule::Learned::no_call);

  kill(ibus_.pid(), SIGSTOP);
  const auto began = Clock::now();
  const auto learned = watch->learn_module(Clock::now() + 300ms);
  const auto waited = Clock::now() - began;
  kill(ibus_.pid(), SIGCONT);
  EXPECT_EQ(learned, QtIBusModule::Learned::ibus_silent);
  EXPECT_LT(waited, 5s);
}

// A connection that IBus's bus holds without answering, and an address that is not a local
// socket, give up within the bound: the module is taken as silent.
TEST_F(TypingIBusWatch, ABusThatDoesNotAnswerOrIsNotALocalSocketIsNotWaitedOn) {
  const struct {
    const char* what;
    bool stopped;
    std::string address;
  } cases[] = {
      {"stopped IBus", true, ibus_.address()},
      {"a TCP address", false, "tcp:host=127.0.0.1,port=9"},
      {"a local socket, then TCP", false, "unix:path=/nonexistent;tcp:host=127.0.0.1,port=9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stopped) kill(ibus_.pid(), SIGSTOP);
    const auto began = Clock::now();
    auto watch = QtIBusModule::watch(c.address, true, never_);
    const auto learned = watch->learn_module(Clock::now() + 300ms);
    const auto waited = Clock::now() - began;
    if (c.stopped) kill(ibus_.pid(), SIGCONT);
    EXPECT_EQ(learned, QtIBusModule::Learned::ibus_silent);
    EXPECT_LT(waited, 6s);
  }
}

}  // namespace
}  // namespace talvora
