// Typing through XTest: one text at a time, in the order the texts come. Runs on the calling
// thread (a runtime worker), each typing on a display connection of its own; owns the typer's
// turn and, through `BorrowedCodes`, the key codes it borrowed. A client translates a key code
// when it reads the event, with the mapping and the modifier state of that moment, so the typer
// never changes a key code that a target may still read (see key_injector.h for the rules).
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/key_injector.h"
#include "platform/typing/app_traits.h"
#include "platform/typing/focus_watch.h"
#include "platform/typing/give_back_thread.h"
#include "platform/typing/keyboard_map.h"
#include "platform/typing/qt_ibus_module.h"
#include "platform/typing/seen_codes.h"
#include "platform/typing/target.h"
#include "platform/typing/user_keyboard.h"
#include "platform/x_error_trap.h"
#include "platform/x_handles.h"

namespace talvora::platform {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using typing::KeyPlace;

namespace {

// Characters typed between two looks at the lock and layout state, so that a change the user
// makes meanwhile is noticed and undone for the rest of the text.
constexpr std::size_t kStateCheckEvery = 32;
// How long a window that answers the ping may take to read its events before a key code it may
// still read is changed anyway (a hung application).
constexpr auto kAnsweringWindowLimit = 15s;
// A window that does not take part in the ping is given this many times the usual wait before a
// code it may still read is bound to another character: a busy terminal reads late.
constexpr int kRebindWaitFactor = 6;
// How long Qt's IBus module is given to ask about a key the window has read before its field is
// taken to use no input method.
constexpr auto kModuleCallLimit = 1s;
// At the program's end nobody waits long for a target before the borrowed codes go back.
constexpr auto kGiveBackLimit = 2s;
// Another client's keyboard grab (an open menu, a screen locker) is waited out this long; the
// program's own chord is held by a user who will let go of it.
constexpr auto kOtherGrabLimit = 3s;
constexpr auto kOwnChordLimit = 10min;
constexpr auto kGrabLookEvery = 20ms;

DisplayPtr open_display_with_xtest() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return display;
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    display.reset();
  }
  return display;
}

}  // namespace

struct KeyTyper::State {
  std::chrono::milliseconds unanswered_wait;
  typing::WaitsEnd waits_end;
  std::mutex turn;
  // Held while a bystander is called (which may wait for the bystander's own thread, as the
  // hotkey's does), so that one that has left is never called again.
  std::mutex bystanders_mutex;
  std::vector<TypingBystander*> bystanders;
  // Under `turn`:
  typing::BorrowedCodes borrowed;
  typing::ReadingRecord reading;
  // A window was typed into that reads its keys late through an input method (AppTraits).
  bool typed_through_xim = false;
  // A window was typed into whose toolkit forgets map changes (LibreOffice's own): a code given
  // back under it left its map wrong for later keys (Ctrl+S saved nothing), so the codes stay
  // until the program ends.
  bool typed_into_forgetful_map = false;
  std::uint64_t typings = 0;
  // The windows typed into that keep their first map (see AppTraits::keeps_first_map).
  std::vector<Window> first_map_windows;
  // Last: it runs on the state above.
  std::unique_ptr<typing::GiveBackThread> give_back;
};

namespace {

// One typing on its own connection.
class Typing {
 public:
  Typing(KeyTyper::State& state, Display* d, XErrorTrap& trap)
      : state_(state), display_(d), trap_(trap), target_(d, state.reading), grab_query_(d) {}

  bool find_target() {
    const auto window = target_.find_focused();
    if (!window) return false;
    traits_ = typing::app_traits(typing::read_target_facts(display_, *window));
    if (traits_.reads_keys_late) state_.typed_through_xim = true;
    if (traits_.map_refresh_forgets_changes) state_.typed_into_forgetful_map = true;
    if (!traits_.ibus_watch.empty()) {
      ibus_module_ = typing::QtIBusModule::watch(traits_.ibus_watch, traits_.tells_key_taken_in,
                                                 state_.waits_end);
    }
    return true;
  }

  // The typing stops once the focus leaves the window it started in.
  bool watch_focus() {
    const auto window = target_.window();
    if (!window) return false;
    focus_.emplace(display_, *window, trap_);
    return focus_->keys_reach_target();
  }

  // Keys sent while a client grabs the keyboard reach that client, not the target: the typer
  // waits until the program's own chord is let go, and a bounded time for another client.
  bool wait_for_free_keyboard(typing::NeutralKeyboard* keyboard) {
    const auto start = Clock::now();
    // Since when another client has held the grab (start: not yet seen).
    auto other_since = start;
    bool other_seen = false;
    while (grab_query_.keyboard_is_grabbed()) {
      const auto now = Clock::now();
      if (state_.waits_end.passed()) return false;
      const bool ours = own_chord_held();
      if (ours) {
        other_seen = false;
        if (now - start > kOwnChordLimit) return false;
      } else if (!other_seen) {
        other_seen = true;
        other_since = now;
      } else if (now - other_since > kOtherGrabLimit) {
        return false;
      }
      std::this_thread::sleep_for(kGrabLookEvery);
      if (keyboard != nullptr) keyboard->look();
    }
    return true;
  }

  bool own_chord_held() {
    std::lock_guard lock(state_.bystanders_mutex);
    return std::any_of(state_.bystanders.begin(), state_.bystanders.end(),
                       [](TypingBystander* b) { return b->holds_keyboard(); });
  }

  std::size_t type_text(std::u32string_view text) {
    typing::KeyboardSnapshot map(display_, state_.borrowed.codes(),
                                 typing::held_modifier_keys(display_), traits_.shift_levels_only);
    if (!map.valid()) return 0;
    map_ = &map;
    typing::NeutralKeyboard keyboard(display_, map.groups());
    keyboard_ = &keyboard;
    target_.pass_other_events_to([this, &keyboard](XEvent& ev) {
      keyboard.note_event(ev);
      focus_->note_event(ev);
    });
    keyboard.pass_other_events_to([this](XEvent& ev) { focus_->note_event(ev); });
    levels_ = map.reachable_levels(state_.borrowed.read_keysyms_per_code(display_));
    std::size_t sent = 0;
    bool focus_left = false;
    bool last_unanswered = false;  // IBus gave no answer for the last character's keys
    if (traits_.keeps_first_map) {
      if (!map_ahead(text)) return 0;
      learn_what_the_target_saw();
    }
    if (ibus_module_ && !learn_ibus_module()) return 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i > 0 && i % kStateCheckEvery == 0) {
        keyboard.look();
        // A key the user pressed may have started a grab (the program's own chord among them).
        if (keyboard.user_pressed_a_key() && !wait_for_free_keyboard(&keyboard)) break;
      }
      if (!traits_.takes_astral && text[i] > 0xFFFF) break;  // it would not arrive as typed
      if (astral_would_overtake(text, i) && !wait_for_targets(state_.unanswered_wait)) break;
      auto place = map.place(text[i], keyboard.group());
      rewrote_ = false;
      if (!place && !seen_) place = borrowed_place(text[i]);
      if (!place) break;  // no key code can carry it, or the keyboard stayed grabbed
      if (seen_ && !target_saw(*place)) break;  // it would read another character
      keyboard.use_group(place->group);
      keyboard.use_level_modifiers(place->mods, map.level_keys());
      if (rewrote_ && place->mods == 0) tap_shift();
      if (ibus_module_ && !let_ibus_module_hand_keys_on()) {
        last_unanswered = true;
        break;
      }
      pace_key();
      if (!focus_->keys_reach_target()) {
        focus_left = true;
        break;
      }
      if (ibus_module_) ibus_module_->expect_press(place->code);
      focus_->press_follows();
      const bool pressed = keyboard.send(place->code, true);
      const bool released = keyboard.send(place->code, false);
      if (!pressed || !released) break;
      sent += 2;
      state_.reading.events += 2;
      state_.borrowed.used(place->code, state_.reading.events);
    }
    // The last character's keys went elsewhere when the focus left before the server took them.
    const bool last_press_lost = focus_left || !focus_->keys_reach_target();
    if (sent > 0 && last_press_lost && !focus_->last_press_reached()) sent -= 2;
    // The module drops a key whose answer does not come, or hands it on once a late answer does:
    // a character counts as typed only once IBus has answered for it, the last one too.
    if (ibus_module_ && sent == 2 * text.size()) last_unanswered = !let_ibus_module_hand_keys_on();
    if (sent > 0 && last_unanswered) sent -= 2;
    target_.pass_other_events_to(nullptr);
    keyboard.pass_other_events_to(nullptr);
    keyboard_ = nullptr;
    map_ = nullptr;
    return sent;
  }

  void give_back_borrowed_codes() {
    if (state_.borrowed.empty()) return;
    state_.borrowed.forget_rewritten(display_);
    if (state_.reading.read_up_to < state_.reading.events) {
      const auto unanswered =
          state_.typed_through_xim
              ? kGiveBackLimit
              : std::min<std::chrono::milliseconds>(state_.unanswered_wait, kGiveBackLimit);
      target_.wait_until_read(kGiveBackLimit, unanswered, nullptr, trap_);
    }
    state_.borrowed.give_back_all(display_, trap_);
  }

 private:
  // Waits until the targets have read what they were sent, then until the keyboard is free.
  bool wait_for_targets(std::chrono::milliseconds unanswered_wait) {
    if (!target_.wait_until_read(kAnsweringWindowLimit, unanswered_wait, &state_.waits_end, trap_))
      return false;     // the program ends
    keyboard_->look();  // the user may have changed the keyboard meanwhile
    return wait_for_free_keyboard(keyboard_);
  }

  // Xlib loads its keyboard description, and only then asks to hear of mapping changes, when it
  // translates its first key: a window that has never been typed into would translate borrowed
  // codes with the mapping from before they were written. A first key (a Shift tap, which types
  // nothing) and a wait for the window to read it come before a new window's first borrowed code.
  bool introduce_to_target() {
    if (!target_.is_new()) return true;
    keyboard_->use_level_modifiers(0, map_->level_keys());
    tap_shift();
    const bool free = wait_for_targets(state_.unanswered_wait);
    target_.mark_typed_into(trap_);
    return free;
  }

  bool astral_would_overtake(std::u32string_view text, std::size_t i) const {
    return traits_.astral_overtakes_keys && text[i] > 0xFFFF && i > 0 && text[i - 1] <= 0xFFFF;
  }

  void pace_key() {
    if (traits_.key_gap.count() == 0) return;
    XSync(display_, False);  // the gap must be between the server's time stamps
    std::this_thread::sleep_for(traits_.key_gap);
  }

  // A Shift press and release, which types nothing but tells every client the modifier state.
  void tap_shift() {
    const KeyCode shift = shift_code();
    if (shift == 0) return;
    keyboard_->send(shift, true);
    keyboard_->send(shift, false);
  }

  // The map's Shift key, or 0 when it has none.
  KeyCode shift_code() const {
    for (const typing::LevelKey& key : map_->level_keys()) {
      if (key.mask == ShiftMask) return key.code;
    }
    return 0;
  }

  bool read_by_target() {
    return target_.wait_until_read(kAnsweringWindowLimit, state_.unanswered_wait, &state_.waits_end,
                                   trap_);
  }

  // Qt's IBus module is known by its call for a Shift tap; when none comes, the window's field
  // takes no input method and is typed into as usual. False when the program ends, or when IBus
  // does not answer: the module would drop the keys.
  bool learn_ibus_module() {
    const KeyCode shift = shift_code();
    if (shift == 0) {
      ibus_module_.reset();
      return true;
    }
    ibus_module_->listen_for(shift);
    tap_shift();
    if (!read_by_target()) return false;
    switch (ibus_module_->learn_module(Clock::now() + kModuleCallLimit)) {
      case typing::QtIBusModule::Learned::module_known:
        return true;
      case typing::QtIBusModule::Learned::no_call:
        ibus_module_.reset();
        return true;
      case typing::QtIBusModule::Learned::ibus_silent:
        break;
    }
    return false;
  }

  // Before each character, the window has handed on every key sent before it (see
  // QtIBusModule): it has read them, the module has IBus's answers, the window has read a ping
  // sent after those, and its field has taken in the last character's key. False when the
  // program ends, or when IBus or the module stopped answering: the module drops a key whose
  // answer does not come, so the typing stops there.
  bool let_ibus_module_hand_keys_on() {
    if (!read_by_target() ||
        !ibus_module_->wait_until_answered(Clock::now() + kAnsweringWindowLimit) ||
        !read_by_target()) {
      return false;
    }
    ibus_module_->wait_until_press_taken_in();
    return true;
  }

  // Where `c` is typed once a borrowed code carries it.
  //
  // Qt 5 builds its keyboard state anew when it reads a mapping change, from the server's state
  // at that moment rather than the state the queued keys were sent with, and corrects it only at
  // the next modifier change: a level modifier held across a rewrite was lost, and one pressed
  // later counted for keys sent before it. So no level modifier is held while a code is written,
  // and a modifier change follows every rewrite before the next key (the level's own press, or a
  // Shift tap for a first level).
  std::optional<KeyPlace> borrowed_place(char32_t c) {
    if (!introduce_to_target() || !let_target_take_every_change()) return std::nullopt;
    keyboard_->use_level_modifiers(0, map_->level_keys());
    rewrote_ = true;
    auto place = write_borrowed(c);
    settle_mapping();
    return place;
  }

  // A target that forgets a mapping change reported while it takes in an earlier one has
  // translated every key sent so far before the next code is written (see AppTraits).
  bool let_target_take_every_change() {
    if (!traits_.map_refresh_forgets_changes) return true;
    if (state_.reading.read_up_to >= state_.reading.events) return true;
    return wait_for_targets(state_.unanswered_wait);
  }

  // LibreOffice's own toolkit takes a mapping change in some time after it read it, and reads
  // keys with the old map meanwhile: after a code is written it is given this long first.
  void settle_mapping() {
    if (traits_.mapping_settle.count() == 0) return;
    XSync(display_, False);
    std::this_thread::sleep_for(traits_.mapping_settle);
  }

  // Some clients (st) never take a mapping change in: they read every key code with the map as
  // it was when they translated their first key. So before the first key into such a window, the
  // characters the map lacks are written on borrowed codes as far as they fit without binding a
  // code anew. (Other windows get their codes one at a time, just before the key that needs it.)
  bool map_ahead(std::u32string_view text) {
    bool wrote = false;
    for (char32_t c : text) {
      if (map_->place(c, keyboard_->group())) continue;
      if (!state_.borrowed.has_room(levels_, map_->spare()) || !write_borrowed(c)) break;
      wrote = true;
    }
    if (!wrote) return true;
    const bool free = introduce_to_target();
    tap_shift();  // see borrowed_place
    return free;
  }

  // A window that keeps its first map reads the borrowed codes as they were at its first typing
  // (the first key it translates comes after `map_ahead`): it is typed into only on the codes
  // that still hold what it saw, and a character that needs another stops the typing there.
  void learn_what_the_target_saw() {
    const auto window = target_.window();
    if (!window) return;
    auto& windows = state_.first_map_windows;
    if (std::find(windows.begin(), windows.end(), *window) == windows.end()) {
      windows.push_back(*window);
    }
    seen_ = typing::seen_codes(display_, *window);
    if (seen_) return;
    seen_ = state_.borrowed.codes();
    typing::record_seen_codes(display_, *window, *seen_, trap_);
  }

  bool target_saw(const KeyPlace& place) const {
    const auto now = state_.borrowed.codes().find(place.code);
    if (now == state_.borrowed.codes().end()) return true;  // a key of the layout
    const auto then = seen_->find(place.code);
    const std::size_t level = place.mods == 0 ? 0 : 1;
    return then != seen_->end() && then->second.levels.size() > level &&
           now->second.levels.size() > level &&
           then->second.levels[level] == now->second.levels[level];
  }

  std::optional<KeyPlace> write_borrowed(char32_t c) {
    const auto rebind_wait = state_.unanswered_wait * kRebindWaitFactor;
    for (;;) {
      const KeyCode code = state_.borrowed.borrow(
          display_, c, levels_, map_->spare(), state_.reading.read_up_to,
          [&] { return wait_for_targets(rebind_wait); }, trap_, traits_.level_added_reads_old);
      if (code == 0) return std::nullopt;
      const std::vector<KeySym>& written = state_.borrowed.codes().at(code).levels;
      map_->note_borrowed(code, written);
      if (auto place = map_->place(c, keyboard_->group())) return place;
      // The server's key type made that level unreachable: use only the levels below it.
      const std::size_t level = written.size() - 1;
      if (level == 0) return std::nullopt;
      levels_ = level;
    }
  }

  KeyTyper::State& state_;
  Display* display_;
  XErrorTrap& trap_;
  typing::TypingTarget target_;
  typing::KeyboardGrabQuery grab_query_;
  std::optional<typing::FocusWatch> focus_;  // from `watch_focus` on
  // During `type_text`:
  typing::KeyboardSnapshot* map_ = nullptr;
  typing::NeutralKeyboard* keyboard_ = nullptr;
  std::size_t levels_ = 1;
  bool rewrote_ = false;  // the character at hand needed a code written
  typing::AppTraits traits_;
  std::optional<typing::BorrowedMap> seen_;  // what a window that keeps its first map saw
  // Watches Qt's IBus module in the target, when it reads its keys through one.
  std::unique_ptr<typing::QtIBusModule> ibus_module_;
};

// What each window that keeps its first map saw of the borrowed codes, for those still there;
// the others leave the list.
std::vector<typing::BorrowedMap> seen_by_first_map_windows(KeyTyper::State& state, Display* d) {
  std::vector<typing::BorrowedMap> seen;
  auto& windows = state.first_map_windows;
  std::erase_if(windows, [&](Window w) {
    auto codes = typing::seen_codes(d, w);  // nothing once the window is gone
    if (codes) seen.push_back(std::move(*codes));
    return !codes;
  });
  return seen;
}

// The codes borrowed go back once every window typed into has read past them, under the rule by
// which one would be bound anew: its ping answered (a hung window is given 15 s), or a bound for
// a window that takes no part. Those that a window which keeps its first map reads stay. Runs on
// the give-back thread; the wait is on a connection and a copy of the reading record of its own,
// outside the typer's turn, so that a new typing need not wait for it; a typing that came
// meanwhile makes the copy's findings stale, and its own give-back follows it.
void give_back_once_read(KeyTyper::State& state) {
  typing::ReadingRecord reading;
  std::uint64_t typings = 0;
  auto unanswered = state.unanswered_wait * kRebindWaitFactor;
  {
    std::lock_guard turn(state.turn);
    if (state.borrowed.empty() || state.typed_into_forgetful_map) return;
    reading = state.reading;
    typings = state.typings;
    // The pings below take serials that no typing will: one's answer is never taken for another's.
    state.reading.ping_serial += static_cast<std::uint32_t>(reading.unconfirmed.size());
    if (state.typed_through_xim)
      unanswered = std::max<std::chrono::milliseconds>(unanswered, kGiveBackLimit);
  }
  DisplayPtr display = open_display_with_xtest();
  if (!display) return;
  Display* d = display.get();
  XErrorTrap trap(d);
  typing::TypingTarget targets(d, reading);
  if (!targets.wait_until_read(kAnsweringWindowLimit, unanswered, &state.waits_end, trap)) {
    return;  // the program ends, and gives them back then
  }
  std::lock_guard turn(state.turn);
  if (state.typings != typings) return;
  state.reading.read_up_to = state.reading.events;
  state.reading.unconfirmed.clear();
  state.borrowed.forget_rewritten(d);
  state.borrowed.give_back_unseen(d, trap, seen_by_first_map_windows(state, d));
  XSync(d, False);
}

}  // namespace

KeyTyper::KeyTyper(std::chrono::milliseconds unanswered_wait) : state_(std::make_unique<State>()) {
  state_->unanswered_wait = unanswered_wait;
  if (DisplayPtr display = open_display_with_xtest()) {
    state_->borrowed.take_back_what_dead_runs_left(display.get());
  }
  state_->give_back = std::make_unique<typing::GiveBackThread>(
      [state = state_.get()] { give_back_once_read(*state); });
}

KeyTyper::~KeyTyper() {
  end_waits_by(Clock::now());  // a typing under way stops waiting and gives the turn back
  state_->give_back->stop();
  std::lock_guard turn(state_->turn);
  if (state_->borrowed.empty()) return;
  DisplayPtr display = open_display_with_xtest();
  if (!display) return;
  XErrorTrap trap(display.get());
  Typing(*state_, display.get(), trap).give_back_borrowed_codes();
}

TypingOutcome KeyTyper::type(std::u32string_view text) {
  std::lock_guard turn(state_->turn);
  TypingOutcome outcome{0, text.size() * 2};
  if (text.empty()) return outcome;
  DisplayPtr display = open_display_with_xtest();
  if (!display) return outcome;
  Display* d = display.get();
  XErrorTrap trap(d);
  Typing typing(*state_, d, trap);
  if (!typing.find_target() || !typing.watch_focus()) return outcome;  // no window would get them
  if (!typing.wait_for_free_keyboard(nullptr)) return outcome;
  state_->borrowed.forget_rewritten(d);
  tell_bystanders(&TypingBystander::typing_starts);
  state_->borrowed.record(d, true);
  outcome.sent = typing.type_text(text);
  XSync(d, False);
  if (state_->borrowed.empty()) {
    state_->borrowed.erase_record();
  } else {
    state_->borrowed.record(d, false);
  }
  XSync(d, False);
  tell_bystanders(&TypingBystander::typing_ended);
  ++state_->typings;
  state_->give_back->typing_ended();
  return outcome;
}

void KeyTyper::tell_bystanders(void (TypingBystander::*what)()) {
  std::lock_guard lock(state_->bystanders_mutex);
  for (TypingBystander* b : state_->bystanders) (b->*what)();
}

void KeyTyper::end_waits_by(std::chrono::steady_clock::time_point deadline) {
  state_->waits_end.end_by(deadline);
}

void KeyTyper::add_bystander(TypingBystander* bystander) {
  std::lock_guard lock(state_->bystanders_mutex);
  state_->bystanders.push_back(bystander);
}

void KeyTyper::remove_bystander(TypingBystander* bystander) {
  std::lock_guard lock(state_->bystanders_mutex);
  auto& list = state_->bystanders;
  list.erase(std::remove(list.begin(), list.end(), bystander), list.end());
}

KeyTyper& program_typer() {
  // Process-wide: typing takes one turn for the whole program, and the codes it borrowed are
  // given back when the program ends.
  static KeyTyper typer;
  return typer;
}

}  // namespace talvora::platform
