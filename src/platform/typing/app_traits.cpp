#include "platform/typing/app_traits.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x_handles.h"

namespace talvora::platform::typing {
namespace {

constexpr const char* kSeenCodes = "_TALVORA_SEEN_CODES";
// Measured with LibreOffice 7.4's own toolkit: 1 ms between presses still lost a character.
constexpr std::chrono::microseconds kLibreOfficeKeyGap{2000};
constexpr std::chrono::milliseconds kLibreOfficeMappingSettle{30};

bool is_one_of(const char* name, std::initializer_list<std::string_view> names) {
  if (name == nullptr) return false;
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

long window_pid(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False,
                                        XA_CARDINAL, &type, &format, &count, &after, &data);
  XAllocated<unsigned char> owned(data);
  if (status != Success || data == nullptr || format != 32 || count != 1) return 0;
  return *reinterpret_cast<const long*>(data);
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The id of the window's process when it runs on this machine, else 0.
long local_process(Display* d, Window w) {
  XTextProperty machine{};
  if (XGetWMClientMachine(d, w, &machine) == 0 || machine.value == nullptr) return 0;
  XAllocated<unsigned char> owned(machine.value);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return 0;
  const std::string_view client(reinterpret_cast<const char*>(machine.value), machine.nitems);
  return client == host ? window_pid(d, w) : 0;
}

}  // namespace

std::optional<std::string> WindowProcess::environment_value(std::string_view name) const {
  std::size_t at = 0;
  while (at < environment.size()) {
    std::size_t end = environment.find('\0', at);
    if (end == std::string::npos) end = environment.size();
    const std::string_view entry(environment.data() + at, end - at);
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
        entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    at = end + 1;
  }
  return std::nullopt;
}

WindowProcess window_process(Display* d, Window w) {
  const long pid = local_process(d, w);
  if (pid <= 0) return {};
  const std::string proc = "/proc/" + std::to_string(pid);
  return {read_whole(proc + "/maps"), read_whole(proc + "/environ")};
}

AppTraits app_traits(Display* d, Window w, const WindowProcess& process) {
  AppTraits traits;
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint) == 0) return traits;
  XAllocated<char> instance(hint.res_name);
  XAllocated<char> klass(hint.res_class);
  // Debian's stterm names its windows "st-256color"; built from source st is "St".
  traits.keeps_first_map = is_one_of(hint.res_class, {"st-256color", "St", "st"});
  // Told by the libraries its process has loaded, since neither toolkit names itself in the
  // window: Java's AWT, KTextEditor, and LibreOffice's GTK 3 plug-in (its own X11 toolkit takes
  // them).
  traits.takes_astral = !process.has_loaded("/libawt_xawt.so") &&
                        !process.has_loaded("/libKF5TextEditor.so") &&
                        !process.has_loaded("/libvclplug_gtk3lo.so");
  // Every LibreOffice window, whichever toolkit it was started with.
  if (is_one_of(hint.res_name, {"libreoffice", "soffice"})) {
    traits.key_gap = kLibreOfficeKeyGap;
    traits.mapping_settle = kLibreOfficeMappingSettle;
    traits.astral_overtakes_keys = true;
    traits.level_added_reads_old = true;
    // Its GTK 3 plug-in reads the map through GTK, which takes every change in.
    traits.map_refresh_forgets_changes = process.has_loaded("/libvclplug_genlo.so");
  }
  return traits;
}

// Stored as triples: key code, first level's keysym, second level's (NoSymbol when it has one).
std::optional<BorrowedMap> seen_codes(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(d, kSeenCodes, False);
  const int status = XGetWindowProperty(d, w, name, 0, 4096, False, XA_INTEGER, &type, &format,
                                        &count, &after, &data);
  XAllocated<unsigned char> owned(data);
  if (status != Success || type != XA_INTEGER || format != 32) return std::nullopt;
  const auto* values = reinterpret_cast<const long*>(data);
  BorrowedMap codes;
  for (unsigned long i = 0; i + 2 < count; i += 3) {
    Borrowed& entry = codes[static_cast<KeyCode>(values[i])];
    entry.levels.push_back(static_cast<KeySym>(values[i + 1]));
    if (values[i + 2] != NoSymbol) entry.levels.push_back(static_cast<KeySym>(values[i + 2]));
  }
  return codes;
}

void record_seen_codes(Display* d, Window w, const BorrowedMap& codes, XErrorTrap& trap) {
  std::vector<long> values;
  for (const auto& [code, entry] : codes) {
    values.push_back(code);
    values.push_back(static_cast<long>(entry.levels.front()));
    values.push_back(entry.levels.size() > 1 ? static_cast<long>(entry.levels[1]) : NoSymbol);
  }
  // An empty record still says the window's first typing has been.
  XChangeProperty(d, w, XInternAtom(d, kSeenCodes, False), XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
  trap.sync();  // the window may be gone
}

}  // namespace talvora::platform::typing
