#include "platform/typing/app_traits.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace talvora::platform::typing {
namespace {

// Measured with LibreOffice 7.4's own toolkit: 1 ms between presses still lost a character.
constexpr std::chrono::microseconds kLibreOfficeKeyGap{2000};
constexpr std::chrono::milliseconds kLibreOfficeMappingSettle{30};

// What a process that reads its keys through its toolkit's own input method module has loaded:
// GTK's and Qt's modules for IBus and fcitx.
constexpr std::string_view kToolkitModules[] = {"/im-ibus.so", "/im-fcitx5.so", "/im-fcitx.so",
                                                "/libibusplatforminputcontextplugin.so",
                                                "/libfcitx5platforminputcontextplugin.so"};
constexpr std::string_view kQtIBusModule = "/libibusplatforminputcontextplugin.so";

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The process behind the window's connection is the window's own, on this machine: a window
// that names another machine is carried from there (over SSH), whatever process brought it.
bool knows_process(const TargetFacts& f) {
  return f.process_read && (f.client_machine.empty() || f.client_machine == f.this_host);
}

bool loaded(const TargetFacts& f, std::string_view library) {
  return knows_process(f) && f.has_loaded(library);
}

bool is_libreoffice(const TargetFacts& f) {
  return is_one_of(f.instance, {"libreoffice", "soffice"});
}

// The XIM server that XMODIFIERS names ("@im=ibus" names "ibus") runs, and no toolkit module
// reads the keys before it would (GTK and Qt translate them in the module).
bool reads_through_xim(const TargetFacts& f) {
  if (!knows_process(f)) return false;
  const std::string value = f.environment_value("XMODIFIERS").value_or("");
  const std::size_t im = value.find("@im=");
  if (im == std::string::npos) return false;
  std::string named = value.substr(im + 4);
  named = named.substr(0, named.find('@'));
  if (std::find(f.xim_servers.begin(), f.xim_servers.end(), named) == f.xim_servers.end()) {
    return false;
  }
  return std::none_of(std::begin(kToolkitModules), std::end(kToolkitModules),
                      [&](std::string_view module) { return f.has_loaded(module); });
}

void pace_as_unwatched_input_method(AppTraits& t) {
  // fcitx5's XIM server translates each key with the modifiers as it last heard of them, which
  // on a busy machine are those of a later key; where that gave a dead key it typed the dead key.
  t.shift_levels_only = true;
  t.key_gap = std::max<std::chrono::microseconds>(t.key_gap, kInputMethodKeyGap);
  t.reads_keys_late = true;
}

struct Row {
  std::string_view what;
  bool (*applies)(const TargetFacts&);
  void (*sets)(AppTraits&, const TargetFacts&);
};

// Every row whose condition holds sets its traits, in this order.
constexpr Row kRows[] = {
    // Debian's stterm names its windows "st-256color"; built from source st is "St".
    {"st",
     [](const TargetFacts& f) {
       return is_one_of(f.window_class, {"st-256color", "St", "st"});
     },
     [](AppTraits& t, const TargetFacts&) { t.keeps_first_map = true; }},
    // Neither toolkit names itself in the window; its library does.
    {"Java's AWT", [](const TargetFacts& f) { return loaded(f, "/libawt_xawt.so"); },
     [](AppTraits& t, const TargetFacts&) { t.takes_astral = false; }},
    {"KTextEditor (KWrite, Kate)",
     [](const TargetFacts& f) { return loaded(f, "/libKF5TextEditor.so"); },
     [](AppTraits& t, const TargetFacts&) { t.takes_astral = false; }},
    // Every LibreOffice window, whichever toolkit it was started with.
    {"LibreOffice", is_libreoffice,
     [](AppTraits& t, const TargetFacts&) {
       t.key_gap = std::max<std::chrono::microseconds>(t.key_gap, kLibreOfficeKeyGap);
       t.mapping_settle = kLibreOfficeMappingSettle;
       t.astral_overtakes_keys = true;
       t.level_added_reads_old = true;
     }},
    // Its GTK 3 plug-in reads the map through GTK, which takes every change in; with a process
    // not read it may be its own toolkit.
    {"LibreOffice with its own X11 toolkit",
     [](const TargetFacts& f) {
       return is_libreoffice(f) && (!knows_process(f) || f.has_loaded("/libvclplug_genlo.so"));
     },
     [](AppTraits& t, const TargetFacts&) { t.map_refresh_forgets_changes = true; }},
    {"LibreOffice with GTK 3",
     [](const TargetFacts& f) { return loaded(f, "/libvclplug_gtk3lo.so"); },
     [](AppTraits& t, const TargetFacts&) { t.takes_astral = false; }},
    {"an XIM server", reads_through_xim,
     [](AppTraits& t, const TargetFacts&) { pace_as_unwatched_input_method(t); }},
    {"Qt's IBus module",
     [](const TargetFacts& f) {
       return loaded(f, kQtIBusModule) && f.ibus.found == IBusAddress::Found::socket;
     },
     [](AppTraits& t, const TargetFacts& f) { t.ibus_watch = f.ibus.address; }},
    // An address file that is not IBus's own, or an address the typer does not connect to.
    {"Qt's IBus module on a bus not watched",
     [](const TargetFacts& f) {
       return loaded(f, kQtIBusModule) && f.ibus.found == IBusAddress::Found::refused;
     },
     [](AppTraits& t, const TargetFacts&) { pace_as_unwatched_input_method(t); }},
    {"Konsole", [](const TargetFacts& f) { return loaded(f, "/libkonsoleprivate.so"); },
     [](AppTraits& t, const TargetFacts&) { t.tells_key_taken_in = false; }},
    // A window over SSH, or one whose process is not ours to read: it may drop or mangle a
    // character above U+FFFF, and it may read its keys through an input method that runs here.
    {"a process not read", [](const TargetFacts& f) { return !knows_process(f); },
     [](AppTraits& t, const TargetFacts& f) {
       t.takes_astral = false;
       if (!f.xim_servers.empty()) pace_as_unwatched_input_method(t);
     }},
};

}  // namespace

AppTraits app_traits(const TargetFacts& facts) {
  AppTraits traits;
  for (const Row& row : kRows) {
    if (row.applies(facts)) row.sets(traits, facts);
  }
  return traits;
}

}  // namespace talvora::platform::typing
