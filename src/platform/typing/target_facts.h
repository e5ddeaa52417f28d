#pragma once
// What the typer learns about the window it types into, read once per typing into a plain value:
// from these facts alone `app_traits` (app_traits.h) decides how the window is typed into.
// `read_target_facts` runs on the typing thread, on the typing's own connection; the value owns
// only its strings.
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/typing/ibus_address.h"

namespace talvora::platform::typing {

struct TargetFacts {
  // The window's WM_CLASS: its instance and class names.
  std::string instance;
  std::string window_class;
  // The machine the window says it runs on (WM_CLIENT_MACHINE, "" when it names none), and this
  // machine's name.
  std::string client_machine;
  std::string this_host;
  // Whether the process behind the window's connection runs on this machine and is ours to read;
  // then its memory map, which names every shared library it loaded, and the environment it
  // started with (NUL-separated NAME=value entries).
  bool process_read = false;
  std::string libraries;
  std::string environment;
  // The XIM servers running on the display (listed, and owned by a client).
  std::vector<std::string> xim_servers;
  // What the address file that the process's environment names for IBus's bus gives.
  IBusAddress ibus;

  bool has_loaded(std::string_view library) const {
    return libraries.find(library) != std::string::npos;
  }
  // The value the environment gives `name`, or nothing where it gives none.
  std::optional<std::string> environment_value(std::string_view name) const;
};

TargetFacts read_target_facts(Display* d, Window w);

}  // namespace talvora::platform::typing
