/*
 * Gathers what X properties, the /proc files of the window's process and the root window's list of
 * XIM servers tell about a window. Each reader fills its own fields and leaves them at their
 * defaults where its source gives nothing, so one that fails does not stop the others. The process
 * has to be read before the IBus address is looked up, since that lookup takes its inputs from the
 * process's environment.
 */
#include "platform/typing/target_facts.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/typing/window_process.h"
#include "platform/x_handles.h"

namespace talvora::platform::typing {
namespace {

void read_class(Display* d, Window w, TargetFacts& facts) {
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint) == 0) return;
  XAllocated<char> instance(hint.res_name);
  XAllocated<char> klass(hint.res_class);
  if (instance) facts.instance = instance.get();
  if (klass) facts.window_class = klass.get();
}

void read_machines(Display* d, Window w, TargetFacts& facts) {
  // Zeroed, with the last byte held back from the call, so a name that fills the space still ends
  // in NUL.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) facts.this_host = host;
  XTextProperty machine{};
  if (XGetWMClientMachine(d, w, &machine) == 0 || machine.value == nullptr) return;
  XAllocated<unsigned char> owned(machine.value);
  // Copied by its length, so the text need not end in NUL.
  facts.client_machine.assign(reinterpret_cast<const char*>(machine.value), machine.nitems);
}

// The whole file, or nothing when it cannot be opened (a process of another user, or gone).
std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void read_process(Display* d, Window w, TargetFacts& facts) {
  const auto pid = window_process_id(d, w);
  if (!pid) return;
  const std::string proc = "/proc/" + std::to_string(*pid);
  auto libraries = read_whole(proc + "/maps");
  auto environment = read_whole(proc + "/environ");
  // Both files must have been read before a field is set, so `process_read` never stands beside
  // half the facts. An empty environment is accepted, an empty memory map is not.
  if (!libraries || !environment || libraries->empty()) return;
  facts.process_read = true;
  facts.libraries = std::move(*libraries);
  facts.environment = std::move(*environment);
}

// The servers listed on the root window that some client owns now (a server that died may leave
// its name behind).
std::vector<std::string> running_xim_servers(Display* d) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::string> servers;
  // None on a display where no XIM server ever ran.
  const Atom listed = XInternAtom(d, "XIM_SERVERS", True);
  if (listed == None) return servers;
  // Reads at most the first 64 atoms of the list.
  const int status = XGetWindowProperty(d, DefaultRootWindow(d), listed, 0, 64, False, XA_ATOM,
                                        &type, &format, &count, &after, &data);
  XAllocated<unsigned char> owned(data);
  if (status != Success || data == nullptr || format != 32) return servers;
  const auto* atoms = reinterpret_cast<const Atom*>(data);
  for (unsigned long i = 0; i < count; ++i) {
    if (XGetSelectionOwner(d, atoms[i]) == None) continue;
    XAllocated<char> name(XGetAtomName(d, atoms[i]));
    constexpr std::string_view kPrefix = "@server=";
    const std::string_view full = name ? std::string_view(name.get()) : std::string_view();
    // "@server=ibus" is kept as "ibus"; a name without the prefix is left out.
    if (full.starts_with(kPrefix)) servers.emplace_back(full.substr(kPrefix.size()));
  }
  return servers;
}

}  // namespace

std::optional<std::string> TargetFacts::environment_value(std::string_view name) const {
  std::size_t at = 0;
  while (at < environment.size()) {
    std::size_t end = environment.find('\0', at);
    // The last entry may lack its NUL; it then runs to the end of the text, and the step past it
    // ends the loop.
    if (end == std::string::npos) end = environment.size();
    const std::string_view entry(environment.data() + at, end - at);
    // The '=' must follow the name directly: "HOME" does not match "HOMEDIR=/x", whose fifth
    // character is 'D'. "HOME=" does match and gives an empty string, not nothing. The first match
    // wins.
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
        entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    at = end + 1;
  }
  return std::nullopt;
}

TargetFacts read_target_facts(Display* d, Window w) {
  TargetFacts facts;
  read_class(d, w, facts);
  read_machines(d, w, facts);
  read_process(d, w, facts);
  facts.xim_servers = running_xim_servers(d);
  if (facts.process_read) {
    // A variable that is not set and one set to nothing both become "" here.
    const auto value = [&](std::string_view name) {
      return facts.environment_value(name).value_or("");
    };
    facts.ibus = ibus_address_for(
        {value("IBUS_ADDRESS_FILE"), value("XDG_CONFIG_HOME"), value("HOME"), value("DISPLAY")});
  }
  return facts;
}

}  // namespace talvora::platform::typing
