/*
 * Keeps the map of borrowed codes in a property on the window itself, so the record goes when the
 * window does and a new window under a reused id starts without one. Writer and reader share one
 * flat layout and must change together.
 */
#include "platform/typing/seen_codes.h"

#include <X11/Xatom.h>

#include <vector>

#include "platform/x_handles.h"

namespace talvora::platform::typing {
namespace {

constexpr const char* kSeenCodes = "_TALVORA_SEEN_CODES";

}  // namespace

// Stored as triples: key code, first level's keysym, second level's (NoSymbol when it has one).
std::optional<BorrowedMap> seen_codes(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(d, kSeenCodes, False);
  // The length counts 32-bit units, so at most 1365 whole triples are read.
  const int status = XGetWindowProperty(d, w, name, 0, 4096, False, XA_INTEGER, &type, &format,
                                        &count, &after, &data);
  XAllocated<unsigned char> owned(data);
  // A window without the property reports type None and fails here, while a record of no codes
  // passes and gives an empty map.
  if (status != Success || type != XA_INTEGER || format != 32) return std::nullopt;
  // Xlib hands out format 32 data as an array of long, also where long has 64 bits.
  const auto* values = reinterpret_cast<const long*>(data);
  BorrowedMap codes;
  // An incomplete triple at the end is ignored: with 7 values the loop runs at 0 and 3 and stops
  // at 6.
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
    // Needs at least one level in each entry; levels past the second are not recorded.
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
