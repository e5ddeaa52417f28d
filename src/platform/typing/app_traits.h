#pragma once
// How the window typed into reads its keys, decided from what the typer learned about it: one
// row of a table per application or input path (app_traits.cpp), each setting the traits it
// needs; a window no row names is typed into as usual. Pure: any thread.
#include <chrono>
#include <string>

#include "platform/typing/target_facts.h"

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
  // It reads its keys through an input method that hands them on late, after rebuilding its own
  // map for every code written: the borrowed codes go back only after the full wait for it.
  bool reads_keys_late = false;
  // Qt's IBus module in it asks IBus about each key over the bus at this address, which the
  // typing watches to keep the keys in order (qt_ibus_module.h); "" for none.
  std::string ibus_watch;
  // Its field tells IBus where its cursor went once it took a key in; Konsole tells it only once
  // the program in it echoed the key (over SSH a round trip later), which is not waited for.
  bool tells_key_taken_in = true;

  bool operator==(const AppTraits&) const = default;
};

// Where a key goes at most this often for a window that reads its keys through an input
// method's server or module that the typing cannot watch: IBus's XIM server fell behind a burst,
// and keys on borrowed codes bound anew meanwhile were lost ("ç ü ß" and every later borrowed
// character of a text, the ASCII around them arriving); IBus keeps up with this pace.
constexpr std::chrono::microseconds kInputMethodKeyGap{6000};

AppTraits app_traits(const TargetFacts& facts);

}  // namespace talvora::platform::typing
