#include "platform/typing/input_method.h"

#include <X11/Xatom.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/typing/app_traits.h"
#include "platform/x_handles.h"

namespace talvora::platform::typing {
namespace {

// What a process that reads its keys through its toolkit's own input method module has loaded.
constexpr std::string_view kToolkitModules[] = {"/im-ibus.so", "/im-fcitx5.so", "/im-fcitx.so",
                                                "/libibusplatforminputcontextplugin.so",
                                                "/libfcitx5platforminputcontextplugin.so"};

// The XIM server named by XMODIFIERS ("@im=ibus" names "ibus"), or "" when none is named.
std::string named_server(const WindowProcess& process) {
  const std::string value = process.environment_value("XMODIFIERS").value_or("");
  const std::size_t im = value.find("@im=");
  if (im == std::string::npos) return {};
  const std::string name = value.substr(im + 4);
  return name.substr(0, name.find('@'));
}

// The servers listed on the root window that some client owns now (a server that died may leave
// its name behind).
std::vector<std::string> running_servers(Display* d) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::string> servers;
  // None on a display where no XIM server ever ran.
  const Atom listed = XInternAtom(d, "XIM_SERVERS", True);
  if (listed == None) return servers;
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
    if (full.substr(0, kPrefix.size()) == kPrefix)
      servers.emplace_back(full.substr(kPrefix.size()));
  }
  return servers;
}

}  // namespace

bool reads_keys_through_xim(Display* d, const WindowProcess& process) {
  const std::vector<std::string> servers = running_servers(d);
  if (servers.empty()) return false;
  if (process.environment.empty()) return true;  // another machine's, or not ours to read
  const std::string server = named_server(process);
  bool named_runs = false;
  for (const std::string& s : servers) named_runs = named_runs || s == server;
  if (!named_runs) return false;
  for (std::string_view module : kToolkitModules) {
    if (process.has_loaded(module)) return false;
  }
  return true;
}

}  // namespace talvora::platform::typing
