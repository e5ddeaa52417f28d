/*
 * Reports presses and releases of global key chords by grabbing them on the X root window. Callers
 * hand closures to one event thread through a locked queue and an eventfd, then block until it
 * answers; once started, that thread alone uses the Display, the grab map and the handlers. A
 * chord becomes a key code by physical position or, failing that, by symbol, and is grabbed once
 * per combination of lock keys. While the program types, grabs with no modifier but Shift are let
 * go. A handler that called grab or ungrab would wait for its own thread forever.
 */
#include "platform/hotkey_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/hotkey_chord.h"
#include "platform/key_injector.h"
#include "platform/x_error_trap.h"
#include "platform/x_handles.h"

namespace talvora::platform {
namespace {

// A wake-up that poll can watch beside the X socket. Several signals before a drain merge into
// one, which is enough because run_requests takes the whole queue.
class EventFd {
 public:
  EventFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~EventFd() {
    if (fd_ >= 0) close(fd_);
  }
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The result can be ignored: a write that fails because the counter is full leaves the
  // descriptor readable, so the wake-up still happens.
  void signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(fd_, &one, sizeof one);
  }
  // One read resets the counter to zero however many signals came; with EFD_NONBLOCK, a drain
  // without a signal returns at once.
  void drain() const {
    std::uint64_t count = 0;
    [[maybe_unused]] auto read_bytes = read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
};

// The key's name in the keyboard description: its physical position, the same on every layout.
// A binding names keys by where they sit on a US keyboard (as the recorder does), so "KeyZ" is
// the key left of X even where a layout labels it Y or W.
std::string_view position_name(std::string_view code) {
  // Indexed from 'A': "KeyQ" is 'Q' - 'A' = 16, which gives "AD01".
  static constexpr std::array<std::string_view, 26> kLetters{
      "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08",
      "AC07", "AC08", "AC09", "AB07", "AB06", "AD09", "AD10", "AD01", "AD04",
      "AC02", "AD05", "AD07", "AB04", "AD02", "AB02", "AD06", "AB01"};
  // Indexed by the digit's value, so 0 comes first although its key sits to the right of 9.
  static constexpr std::array<std::string_view, 10> kDigits{"AE10", "AE01", "AE02", "AE03", "AE04",
                                                            "AE05", "AE06", "AE07", "AE08", "AE09"};
  static constexpr std::array<std::string_view, 12> kFunctionKeys{"FK01", "FK02", "FK03", "FK04",
                                                                  "FK05", "FK06", "FK07", "FK08",
                                                                  "FK09", "FK10", "FK11", "FK12"};
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return kLetters[static_cast<std::size_t>(code[3] - 'A')];
  }
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') {
    return kDigits[static_cast<std::size_t>(code[5] - '0')];
  }
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    const int n = std::stoi(std::string(code.substr(1)));
    // Numbers outside 1 to 12 match nothing further down either and end as an empty name.
    if (n >= 1 && n <= 12) return kFunctionKeys[static_cast<std::size_t>(n - 1)];
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNamed{{
      {"Slash", "AB10"},
      {"Backslash", "BKSL"},
      {"Backquote", "TLDE"},
      {"Tab", "TAB"},
      {"Escape", "ESC"},
      {"Space", "SPCE"},
      {"Enter", "RTRN"},
  }};
  for (const auto& [name, position] : kNamed) {
    if (name == code) return position;
  }
  // An empty name makes keycode_at_position return 0, which sends grab_key_of to the symbol
  // lookup.
  return {};
}

// The key code at the physical position, or 0 when the keyboard does not name its keys.
KeyCode keycode_at_position(Display* display, std::string_view position) {
  if (position.empty()) return 0;
  // Asking for no map parts still fills in the key code range; the key names are fetched
  // separately below.
  KeyboardDescription xkb(XkbGetMap(display, 0, XkbUseCoreKbd));
  if (!xkb || XkbGetNames(display, XkbKeyNamesMask, xkb.get()) != Success || !xkb->names ||
      !xkb->names->keys) {
    return 0;
  }
  // The counter is an int because max_key_code can be 255, where a KeyCode would wrap to 0 and the
  // loop would not end.
  for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
    const char* name = xkb->names->keys[kc].name;
    // A name has four bytes and no terminator when it fills them: "AC01" uses all four, while
    // "TAB" ends at a null byte.
    if (std::string_view(name, strnlen(name, XkbKeyNameLength)) == position) {
      return static_cast<KeyCode>(kc);
    }
  }
  return 0;
}

// The fallback by symbol, for keyboards that do not name their keys and for keys position_name
// lacks. "KeyC" gives XK_a + 2 = XK_c, and "F13" gives XK_F1 + 12 = XK_F13.
KeySym keysym_for(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key") return XK_a + (code[3] - 'A');
  if (code.size() == 6 && code.substr(0, 5) == "Digit") return XK_0 + (code[5] - '0');
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    return XK_F1 + (std::stoi(std::string(code.substr(1))) - 1);
  }
  static constexpr std::array<std::pair<std::string_view, KeySym>, 7> kNamed{{
      {"Slash", XK_slash},
      {"Backslash", XK_backslash},
      {"Backquote", XK_grave},
      {"Tab", XK_Tab},
      {"Escape", XK_Escape},
      {"Space", XK_space},
      {"Enter", XK_Return},
  }};
  for (const auto& [name, keysym] : kNamed) {
    if (name == code) return keysym;
  }
  return NoSymbol;
}

// The defaults stand when the keymap shows no Alt or Super key. A num_lock of 0 means no modifier
// carries Num Lock.
struct ModifierMasks {
  unsigned alt = Mod1Mask;
  unsigned super = Mod4Mask;
  unsigned num_lock = 0;
};

// Which of Mod1..Mod5 carry Alt, Super and Num Lock on this server's keymap.
ModifierMasks find_modifier_masks(Display* display) {
  ModifierMasks masks;
  ModifierMap map(XGetModifierMapping(display));
  if (!map) return masks;
  std::optional<unsigned> alt;
  std::optional<unsigned> super;
  for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      // The map is a flat table with max_keypermod slots per modifier. With 4 slots, the second
      // key of Mod4 (index 6) is at 6 * 4 + 1 = 25; unused slots hold 0.
      const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
      if (keycode == 0) continue;
      const KeySym keysym = XkbKeycodeToKeysym(display, keycode, 0, 0);
      // The index is also the bit number: Mod1MapIndex is 3, and 1 << 3 is Mod1Mask.
      const unsigned mask = 1u << modifier;
      if (keysym == XK_Num_Lock) masks.num_lock = mask;
      // The first modifier found wins, so a second Alt key on a later modifier does not move the
      // mask; the same holds for Super.
      if ((keysym == XK_Alt_L || keysym == XK_Alt_R) && !alt) alt = mask;
      if ((keysym == XK_Super_L || keysym == XK_Super_R) && !super) super = mask;
    }
  }
  if (alt) masks.alt = *alt;
  if (super) masks.super = *super;
  return masks;
}

// Identifies a grab in the map. The modifiers are X masks without the lock bits, the same form
// on_key reduces an event's state to.
struct GrabKey {
  KeyCode keycode;
  unsigned modifiers;
  auto operator<=>(const GrabKey&) const = default;
};

// Work for the event thread: run executes there, and done carries its result back to the blocked
// caller.
struct Request {
  std::function<Result<void>()> run;
  std::promise<Result<void>> done;
};

// down is true between the reported press and its release; it filters repeats and pairs each
// release with its press.
struct Grab {
  X11HotkeyGrabber::Handler handler;
  bool down = false;
};

class X11HotkeyGrabberImpl final : public X11HotkeyGrabber, private TypingBystander {
 public:
  explicit X11HotkeyGrabberImpl(DisplayPtr display)
      : display_(std::move(display)),
        root_(DefaultRootWindow(display_.get())),
        masks_(find_modifier_masks(display_.get())) {
    Bool supported = False;
    // Without this the server sends a release before every repeated press, and a held chord would
    // look like many short ones. Where it is supported just the presses repeat, and on_key drops
    // those.
    XkbSetDetectableAutoRepeat(display_.get(), True, &supported);
    // Started in the body, when every member is initialised. Without a wake-up no thread starts,
    // and ready() stays false.
    if (wake_.valid()) thread_ = std::thread([this] { event_loop(); });
    if (ready()) program_typer().add_bystander(this);
  }

  // The order matters. The typer is left first, because its calls need the event thread to answer
  // them; then the thread is stopped and joined, and the Display closes last, with the members.
  ~X11HotkeyGrabberImpl() override {
    if (ready()) program_typer().remove_bystander(this);
    {
      std::lock_guard lock(requests_mutex_);
      stopping_ = true;
    }
    wake_.signal();
    if (thread_.joinable()) thread_.join();
  }

  bool ready() const { return thread_.joinable(); }

  Result<void> grab(const HotkeyChord& chord, Handler handler) override {
    // The lambda is mutable so that the handler can be moved on into do_grab.
    return on_event_thread([this, chord, handler = std::move(handler)]() mutable {
      return do_grab(chord, std::move(handler));
    });
  }

  Result<void> ungrab(const HotkeyChord& chord) override {
    return on_event_thread([this, chord] { return do_ungrab(chord); });
  }

 private:
  // Every Xlib call on our connection happens on the event thread, so the connection needs
  // no locking of its own.
  Result<void> on_event_thread(std::function<Result<void>()> run) {
    Request request{std::move(run), {}};
    // Taken before the request is moved into the queue, where the event thread may answer and
    // discard it at once.
    auto outcome = request.done.get_future();
    {
      std::lock_guard lock(requests_mutex_);
      // Checked under the lock that close_requests holds while it sets the flag and empties the
      // queue, so no request can slip in afterwards and wait without an answer.
      if (stopping_) return make_error("the X display connection is closed");
      requests_.push_back(std::move(request));
    }
    wake_.signal();
    return outcome.get();
  }

  // X matches a grab's modifiers exactly, so a chord needs one grab per lock state. With Num Lock
  // on Mod2 (16) and LockMask 2, the variants are 0, 2, 16 and 18.
  std::vector<unsigned> lock_variants() const {
    std::vector<unsigned> variants{0, LockMask};
    if (masks_.num_lock != 0) {
      variants.push_back(masks_.num_lock);
      variants.push_back(masks_.num_lock | LockMask);
    }
    return variants;
  }

  // Translates the chord's own flags: Control with Alt on Mod1 becomes 4 | 8 = 12.
  unsigned x_modifiers(unsigned modifiers) const {
    unsigned mask = 0;
    if (modifiers & kModAlt) mask |= masks_.alt;
    if (modifiers & kModControl) mask |= ControlMask;
    if (modifiers & kModShift) mask |= ShiftMask;
    if (modifiers & kModSuper) mask |= masks_.super;
    return mask;
  }

  // The position comes first, so that a chord stays on the same physical key across layouts; the
  // symbol is tried when no key has that position name.
  Result<GrabKey> grab_key_of(const HotkeyChord& chord) const {
    KeyCode keycode = keycode_at_position(display_.get(), position_name(chord.code));
    if (keycode == 0) {
      const KeySym keysym = keysym_for(chord.code);
      if (keysym != NoSymbol) keycode = XKeysymToKeycode(display_.get(), keysym);
    }
    if (keycode == 0) return make_error(fmt::format("no key for {} on this keyboard", chord.code));
    return GrabKey{keycode, x_modifiers(chord.modifiers)};
  }

  // Refusals come back as asynchronous X errors, so callers hold an XErrorTrap and sync it. The
  // asynchronous modes keep the grab from freezing keyboard or pointer events.
  void grab_variants(const GrabKey& key) {
    for (unsigned variant : lock_variants()) {
      XGrabKey(display_.get(), key.keycode, key.modifiers | variant, root_, False, GrabModeAsync,
               GrabModeAsync);
    }
  }

  // The typer presses no modifier but Shift (and Level 3, which no chord uses).
  static bool typing_could_set_off(const GrabKey& key) { return (key.modifiers & ~ShiftMask) == 0; }

  // While the program types, the grabs its keys could set off are let go, so the typed keys
  // reach the focused window and fire no hotkey.
  // A closed connection holds no grab, so there is nothing to let go or take back.
  void typing_starts() override {
    [[maybe_unused]] auto done = on_event_thread([this] {
      // From now on do_grab records such chords without grabbing them, and typing_ended grabs them
      // along with the rest.
      suspended_ = true;
      for (const auto& entry : grabs_) {
        if (typing_could_set_off(entry.first)) ungrab_variants(entry.first);
      }
      // The typing thread is blocked until this returns, so the server has dropped the grabs
      // before the first key is sent.
      XSync(display_.get(), False);
      return Result<void>{};
    });
  }

  void typing_ended() override {
    [[maybe_unused]] auto done = on_event_thread([this] {
      suspended_ = false;
      // Another client may have taken a chord in the meantime. The trap catches that error, on
      // which Xlib's default handler would end the process.
      XErrorTrap trap(display_.get());
      for (const auto& entry : grabs_) {
        if (typing_could_set_off(entry.first)) grab_variants(entry.first);
      }
      trap.sync();
      return Result<void>{};
    });
  }

  // While a chord is held its passive grab is an active grab of the whole keyboard.
  bool holds_keyboard() const override { return chords_down_ > 0; }

  void ungrab_variants(const GrabKey& key) {
    for (unsigned variant : lock_variants()) {
      XUngrabKey(display_.get(), key.keycode, key.modifiers | variant, root_);
    }
  }

  Result<void> do_grab(const HotkeyChord& chord, Handler handler) {
    auto key = grab_key_of(chord);
    if (!key) return std::move(key).take_error();
    // The same key and modifiers are already held, so replacing the handler is enough. The down
    // state stays, and a chord held right now reports its release to the new handler.
    if (auto held = grabs_.find(*key); held != grabs_.end()) {
      held->second.handler = std::move(handler);
      return {};
    }
    int error = Success;
    if (!suspended_ || !typing_could_set_off(*key)) {
      XErrorTrap trap(display_.get());
      grab_variants(*key);
      error = trap.sync();
      if (error != Success) {
        // Some variants may have been granted before one was refused, such as the plain chord but
        // not the one with Num Lock. All are let go, so a failed grab leaves nothing behind.
        ungrab_variants(*key);
        trap.sync();
      }
    }
    // BadAccess is the server's answer when another client already grabs the same key and
    // modifiers.
    if (error == BadAccess) {
      return make_error(
          fmt::format("hotkey {} is already in use by another application", describe_chord(chord)));
    }
    if (error != Success) {
      return make_error(fmt::format("hotkey {} could not be registered (X error {})",
                                    describe_chord(chord), error));
    }
    grabs_.emplace(*key, Grab{std::move(handler), false});
    return {};
  }

  Result<void> do_ungrab(const HotkeyChord& chord) {
    auto key = grab_key_of(chord);
    if (!key) return std::move(key).take_error();
    auto held = grabs_.find(*key);
    if (held == grabs_.end()) {
      return make_error(fmt::format("hotkey {} is not registered", describe_chord(chord)));
    }
    ungrab_variants(*key);
    XSync(display_.get(), False);
    // With the entry gone, the coming release finds nothing to count down, so a chord still held
    // is taken off here; otherwise holds_keyboard would stay true.
    if (held->second.down) --chords_down_;
    grabs_.erase(held);
    return {};
  }

  void on_key(const XKeyEvent& event, bool pressed) {
    // Drops lock and mouse button bits from the state: Control with Num Lock on Mod2 is 4 | 16 =
    // 20, which the mask reduces to 4, the chord's key in the map.
    const unsigned chord_mask = ShiftMask | ControlMask | masks_.alt | masks_.super;
    const auto keycode = static_cast<KeyCode>(event.keycode);
    Handler handler;
    if (pressed) {
      auto it = grabs_.find(GrabKey{keycode, event.state & chord_mask});
      // A held key repeats its press; only the first one counts.
      if (it == grabs_.end() || it->second.down) return;
      it->second.down = true;
      ++chords_down_;
      handler = it->second.handler;
    } else {
      // The release counts once the key is up, whatever the modifiers did meanwhile.
      for (auto& [key, grab] : grabs_) {
        if (key.keycode == keycode && grab.down) {
          grab.down = false;
          --chords_down_;
          handler = grab.handler;
          break;
        }
      }
    }
    // The handler is empty when a release belongs to no chord that is down.
    if (handler) handler(pressed ? ShortcutState::Pressed : ShortcutState::Released);
  }

  // Takes the whole queue under the lock but runs it outside, so other threads can queue more
  // meanwhile. Requests taken together with the stop flag are still answered before false ends the
  // loop.
  bool run_requests() {
    std::deque<Request> batch;
    bool stopping = false;
    {
      std::lock_guard lock(requests_mutex_);
      batch.swap(requests_);
      stopping = stopping_;
    }
    for (auto& request : batch) request.done.set_value(request.run());
    return !stopping;
  }

  // Once the loop has ended nothing will answer: refuse what is queued and what comes later.
  void close_requests() {
    std::deque<Request> batch;
    {
      std::lock_guard lock(requests_mutex_);
      stopping_ = true;
      batch.swap(requests_);
    }
    for (auto& request : batch)
      request.done.set_value(make_error("the X display connection is closed"));
  }

  // Empties Xlib's own queue, not just the socket: events read in while a request waited for a
  // reply sit in memory, where poll cannot see them.
  void dispatch_events() {
    while (XPending(display_.get()) > 0) {
      XEvent event;
      XNextEvent(display_.get(), &event);
      if (event.type == KeyPress) on_key(event.xkey, true);
      if (event.type == KeyRelease) on_key(event.xkey, false);
    }
  }

  void event_loop() {
    std::array<pollfd, 2> fds{
        {{ConnectionNumber(display_.get()), POLLIN, 0}, {wake_.fd(), POLLIN, 0}}};
    for (;;) {
      // Comes before every poll for that reason; otherwise a key press picked up by an XSync in
      // run_requests could wait until something else woke the loop.
      dispatch_events();
      if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
      // Drained before the queue is taken: a request queued after the drain signals again. The
      // other way round, the drain could swallow the signal of a request not yet seen.
      if (fds[1].revents & POLLIN) wake_.drain();
      if (!run_requests()) break;
      // A hang-up or error on the X socket ends the loop, once the requests at hand have run.
      if (fds[0].revents & (POLLHUP | POLLERR)) break;
    }
    close_requests();
  }

  // Declared before root_ and masks_, which are initialised from it, and so destroyed after them
  // and after the thread.
  DisplayPtr display_;
  Window root_;
  ModifierMasks masks_;
  EventFd wake_;
  std::mutex requests_mutex_;
  std::deque<Request> requests_;
  // Guarded by requests_mutex_. Set by the destructor to ask the loop to end, and by
  // close_requests when it has ended by itself.
  bool stopping_ = false;
  std::map<GrabKey, Grab> grabs_;  // event thread only
  bool suspended_ = false;         // event thread only
  // Changed on the event thread alone, but atomic because the typer reads it through
  // holds_keyboard from another thread.
  std::atomic<int> chords_down_{0};
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<X11HotkeyGrabber>> X11HotkeyGrabber::open() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    // Gives the name XOpenDisplay tried, taken from DISPLAY, for the message.
    const char* name = XDisplayName(nullptr);
    return make_error(fmt::format("cannot open X display \"{}\"", name ? name : ""));
  }
  auto grabber = std::make_unique<X11HotkeyGrabberImpl>(std::move(display));
  // The grabber is not registered with the typer in this case and has no thread to join, so
  // destroying it just closes the display.
  if (!grabber->ready()) return make_error("cannot create the hotkey event thread's wake-up");
  return std::unique_ptr<X11HotkeyGrabber>(std::move(grabber));
}

}  // namespace talvora::platform
