// What the typer decides from the facts about a window, one case per application or input path,
// and the earliest end of the typings' waits when two threads give one.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/typing/app_traits.h"
#include "platform/typing/target.h"

namespace talvora::platform::typing {
namespace {

using namespace std::chrono_literals;

// A process of this machine, read, with these libraries and environment entries.
TargetFacts local(std::string instance, std::string window_class,
                  std::vector<std::string> libraries, std::vector<std::string> environment = {}) {
  // Whatever is not set here keeps its default, so a case has no XIM server and no IBus address
  // until with_xim or with_ibus adds one.
  TargetFacts facts;
  facts.instance = std::move(instance);
  facts.window_class = std::move(window_class);
  // Equal names make the window local. The SSH cases change client_machine alone, so this
  // comparison is what tells the two apart.
  facts.client_machine = facts.this_host = "desk";
  facts.process_read = true;
  // Each library becomes one line in the manner of a process's memory map: "/libX11.so.6" gives
  // "7f00 r-xp /usr/lib/libX11.so.6". The names passed in therefore start with a slash.
  for (const auto& library : libraries) facts.libraries += "7f00 r-xp /usr/lib" + library + "\n";
  // Entries end in a NUL, as in a process's environment block. It is added as a char because a
  // "\0" literal would append nothing.
  for (const auto& entry : environment) facts.environment += entry + '\0';
  return facts;
}

// Leaves the instance, the class and the machine names, so the expected traits have to come from
// those alone. The argument is a copy, and the caller's facts stay readable for other cases.
TargetFacts unread(TargetFacts facts) {
  facts.process_read = false;
  facts.libraries.clear();
  facts.environment.clear();
  return facts;
}

// These are the servers that run, whereas XMODIFIERS in the environment holds the one the
// application asks for. The cases set the two apart on purpose.
TargetFacts with_xim(TargetFacts facts, std::vector<std::string> servers) {
  facts.xim_servers = std::move(servers);
  return facts;
}

TargetFacts with_ibus(TargetFacts facts, IBusAddress address) {
  facts.ibus = std::move(address);
  return facts;
}

// Goes through local() like the other libraries, so it too starts with a slash and gets "/usr/lib"
// in front.
constexpr const char* kQtIBus =
    "/qt5/plugins/platforminputcontexts/libibusplatforminputcontextplugin.so";
const IBusAddress kIBusSocket{IBusAddress::Found::socket, "unix:path=/tmp/ibus-bus"};
// Refused is a different answer from no IBus at all: FeatherPad expects the unwatched traits with
// it, but plain defaults when no address was set.
const IBusAddress kIBusRefused{IBusAddress::Found::refused, ""};

// Starts from the defaults, so a case states only its differences. The parameter is a plain
// function pointer, which takes unwatched_input_method by name or a lambda without captures.
AppTraits traits(void (*set)(AppTraits&)) {
  AppTraits t;
  set(t);
  return t;
}

// What a window gets that may read its keys through an input method the typing does not watch.
void unwatched_input_method(AppTraits& t) {
  t.shift_levels_only = true;
  t.key_gap = kInputMethodKeyGap;
  t.reads_keys_late = true;
}

// What the LibreOffice cases share whatever the toolkit. Each case adds its toolkit's own traits
// after this call.
void libreoffice(AppTraits& t) {
  t.key_gap = 2000us;
  t.mapping_settle = 30ms;
  t.astral_overtakes_keys = true;
  t.level_added_reads_old = true;
}

// Text for a failed comparison only. count() drops the unit, so the suffixes here must match the
// fields' duration types, and a field left out would make two unequal traits print alike.
std::string describe(const AppTraits& t) {
  return "keeps_first_map=" + std::to_string(t.keeps_first_map) +
         " takes_astral=" + std::to_string(t.takes_astral) +
         " key_gap=" + std::to_string(t.key_gap.count()) +
         "us mapping_settle=" + std::to_string(t.mapping_settle.count()) +
         "ms level_added_reads_old=" + std::to_string(t.level_added_reads_old) +
         " map_refresh_forgets_changes=" + std::to_string(t.map_refresh_forgets_changes) +
         " astral_overtakes_keys=" + std::to_string(t.astral_overtakes_keys) +
         " shift_levels_only=" + std::to_string(t.shift_levels_only) +
         " reads_keys_late=" + std::to_string(t.reads_keys_late) + " ibus_watch=\"" + t.ibus_watch +
         "\" tells_key_taken_in=" + std::to_string(t.tells_key_taken_in);
}

TEST(TypingTraits, EachApplicationAndInputPathGetsWhatItNeeds) {
  // Asks for IBus through XMODIFIERS without loading a module for it, so the list of running XIM
  // servers decides its traits.
  const TargetFacts xterm = local("xterm", "XTerm", {"/libX11.so.6"}, {"XMODIFIERS=@im=ibus"});
  // Has the same XMODIFIERS as xterm but also IBus's own GTK module, which is why a running XIM
  // server changes nothing for it.
  const TargetFacts gedit =
      local("gedit", "Gedit", {"/libgtk-3.so.0", "/gtk-3.0/im-ibus.so"}, {"XMODIFIERS=@im=ibus"});
  const TargetFacts konsole =
      local("konsole", "konsole", {"/libkonsoleprivate.so.22", kQtIBus}, {"QT_IM_MODULE=ibus"});
  // No QT_IM_MODULE here: the loaded plugin alone has to be enough for the IBus address to count.
  const TargetFacts featherpad = local("featherpad", "FeatherPad", {kQtIBus});
  const TargetFacts swing = local("sun-awt-X11-XFramePeer", "Main", {"/jvm/lib/libawt_xawt.so"});
  const TargetFacts kwrite = local("kwrite", "kwrite", {"/libKF5TextEditor.so.5"});
  // Both Writers have the same window class. The instance and the loaded toolkit plugin are what
  // differ.
  const TargetFacts writer_own =
      local("libreoffice", "libreoffice-writer", {"/libreoffice/program/libvclplug_genlo.so"});
  const TargetFacts writer_gtk3 =
      local("soffice", "libreoffice-writer", {"/libreoffice/program/libvclplug_gtk3lo.so"});
  // Keeps the library list and process_read of the local window, so only the machine name can
  // account for a different result.
  TargetFacts over_ssh = swing;
  over_ssh.client_machine = "build-server";

  struct Case {
    const char* what;
    TargetFacts facts;
    AppTraits expected;
  };
  // Many cases come in pairs that change one fact, such as xterm with "ibus" or with "fcitx"
  // running, so a failure points at the fact that was misread.
  const Case cases[] = {
      {"an ordinary window", local("xclock", "XClock", {"/libX11.so.6"}), AppTraits{}},
      {"st", local("st-256color", "st-256color", {}),
       traits([](AppTraits& t) { t.keeps_first_map = true; })},
      {"st built from source", local("st", "St", {}),
       traits([](AppTraits& t) { t.keeps_first_map = true; })},
      // The process is the one behind the window's connection: a sandboxed Swing's own pid
      // (its namespace's 2) never reaches these facts, and it is read like any other.
      {"Java's Swing", swing, traits([](AppTraits& t) { t.takes_astral = false; })},
      {"KWrite", kwrite, traits([](AppTraits& t) { t.takes_astral = false; })},
      {"LibreOffice with its own toolkit", writer_own, traits([](AppTraits& t) {
         libreoffice(t);
         t.map_refresh_forgets_changes = true;
       })},
      {"LibreOffice with GTK 3", writer_gtk3, traits([](AppTraits& t) {
         libreoffice(t);
         t.takes_astral = false;
       })},
      {"xterm through IBus's XIM server", with_xim(xterm, {"ibus"}),
       traits(unwatched_input_method)},
      {"xterm naming an XIM server that does not run", with_xim(xterm, {"fcitx"}), AppTraits{}},
      {"a GTK window with IBus's module, an XIM server running", with_xim(gedit, {"ibus"}),
       AppTraits{}},
      {"Konsole under IBus", with_ibus(konsole, kIBusSocket), traits([](AppTraits& t) {
         t.ibus_watch = "unix:path=/tmp/ibus-bus";
         // The one difference from the Qt window under IBus below, which expects the same address
         // to watch.
         t.tells_key_taken_in = false;
       })},
      {"a Qt window under IBus", with_ibus(featherpad, kIBusSocket),
       traits([](AppTraits& t) { t.ibus_watch = "unix:path=/tmp/ibus-bus"; })},
      {"a Qt window whose IBus is not running", featherpad, AppTraits{}},
      {"a Qt window naming an address file or bus that is not IBus's",
       with_ibus(featherpad, kIBusRefused), traits(unwatched_input_method)},
      {"a window over SSH", over_ssh, traits([](AppTraits& t) { t.takes_astral = false; })},
      {"a window over SSH, an XIM server running", with_xim(over_ssh, {"ibus"}),
       traits([](AppTraits& t) {
         // Two findings add up here: the remote window loses astral characters, and the running
         // server brings the input method traits.
         t.takes_astral = false;
         unwatched_input_method(t);
       })},
      {"a process that cannot be read", unread(kwrite),
       traits([](AppTraits& t) { t.takes_astral = false; })},
      {"a process that cannot be read, under IBus", with_xim(unread(konsole), {"ibus"}),
       traits([](AppTraits& t) {
         t.takes_astral = false;
         unwatched_input_method(t);
       })},
      {"LibreOffice whose process cannot be read", unread(writer_gtk3), traits([](AppTraits& t) {
         // Without the library list the toolkit is unknown, so the additions of both toolkits are
         // expected together.
         libreoffice(t);
         t.map_refresh_forgets_changes = true;
         t.takes_astral = false;
       })},
  };
  for (const Case& c : cases) {
    const AppTraits got = app_traits(c.facts);
    EXPECT_EQ(got, c.expected) << c.what << "\n got: " << describe(got)
                               << "\nwant: " << describe(c.expected);
  }
}

// Two threads ending the waits at once: the earlier time stands whichever comes last. A check
// and a plain store let the later one overwrite it when both checked before either stored.
TEST(TypingWaitsEnd, TheEarliestEndStandsWhenTwoThreadsGiveOne) {
  using Clock = WaitsEnd::Clock;
  const auto early = Clock::now() + 1s;
  // The wrong order shows only in some interleavings, hence many rounds, each with a fresh
  // WaitsEnd that holds no earlier time.
  for (int round = 0; round < 500; ++round) {
    WaitsEnd end;
    std::atomic<int> ready = 0;
    auto give = [&](Clock::time_point at) {
      ready.fetch_add(1);
      // Holds each thread until both have counted themselves in, so the two end_by calls start
      // close together instead of one after the other.
      while (ready.load() < 2) {
      }
      end.end_by(at);
    };
    std::thread later(give, early + 1s);
    std::thread earlier(give, early);
    later.join();
    earlier.join();
    // Read after both joins, so no thread still writes. Leaving the test here on failure is
    // possible because neither thread is joinable any more.
    ASSERT_EQ(end.at(), early) << "round " << round;
  }
}

}  // namespace
}  // namespace talvora::platform::typing
