#pragma once
// What the typer knows of how some applications read their keys, told apart by the WM_CLASS of
// the window typed into and the libraries its process has loaded, and the record of the borrowed
// codes such a window has seen. Runs on the typing thread, on the typing's own connection; owns
// nothing.
#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/typing/keyboard_map.h"

namespace talvora::platform::typing {

struct AppTraits {
  // It translates every key code with the map as it was when it translated its first key and
  // never takes a mapping change in (st): a code written after that reads as it was then.
  bool keeps_first_map = false;
  // No key event gives it a character above U+FFFF: KTextEditor (kwrite, kate) and LibreOffice
  // with GTK 3 drop them, Java's AWT keeps their low 16 bits. The typing stops before such a
  // character.
  bool takes_astral = true;
  // It takes two presses of one key that arrive in the same burst for one (LibreOffice's own X11
  // toolkit): every key press waits this long after the event before it.
  std::chrono::microseconds key_gap{0};
  // It takes a mapping change in some time after reading it: the typing waits this long after
  // it wrote a code.
  std::chrono::milliseconds mapping_settle{0};
  // A key typed on a code whose free level was written while it had not yet read the code's
  // first level was read at the first level ("今日" became "今今", "ß" became "ü", in
  // LibreOffice's own toolkit): a free level is written only once it has read the other.
  bool level_added_reads_old = false;
  // It takes a mapping change in only when it next translates a key, by asking the server for
  // the keys changed since (Xlib's own keyboard support, which its own X11 toolkit relies on),
  // and forgets every change reported while that request waits for its answer: a code written
  // just after a key it had not yet translated kept its old meaning for it ("楽しかった" became
  // "しかった", LibreOffice's own toolkit). So no code is written until it has read every key
  // sent before.
  bool map_refresh_forgets_changes = false;
  // It holds the keys of a burst and inserts them once no more are queued, but inserts a
  // character above U+FFFF at once, ahead of them (LibreOffice Writer: "欢迎 😀" became
  // "欢迎😀 "): before such a character the typing waits until it has read every key before it.
  bool astral_overtakes_keys = false;
  // It reads its keys through an XIM server. fcitx5's translates each key with the modifiers as
  // it last heard of them, which on a busy machine are those of a later key; where that gave a
  // dead key it typed the dead key ("n >= 3" became "n ˍ= 3" under de: Shift and AltGr on the
  // "<>" key). So no AltGr, and no key with a dead key on a level it can be read at.
  bool shift_levels_only = false;
};

// What the window's process shows of itself when it runs on this machine and is ours to read:
// its memory map, which names every shared library it loaded, and the environment it started
// with (NUL-separated NAME=value entries). Both are empty otherwise (a window over SSH).
struct WindowProcess {
  std::string libraries;
  std::string environment;

  bool has_loaded(std::string_view library) const {
    return libraries.find(library) != std::string::npos;
  }
  // The value the environment gives `name`, or nothing where it gives none.
  std::optional<std::string> environment_value(std::string_view name) const;
};
WindowProcess window_process(Display* d, Window w);

// Only applications known by name get a trait; every other window is typed into as usual.
AppTraits app_traits(Display* d, Window w, const WindowProcess& process);

// The borrowed codes as a window that keeps its first map saw them at its first typing, or
// nothing before that typing.
std::optional<BorrowedMap> seen_codes(Display* d, Window w);
void record_seen_codes(Display* d, Window w, const BorrowedMap& codes, XErrorTrap& trap);

}  // namespace talvora::platform::typing
