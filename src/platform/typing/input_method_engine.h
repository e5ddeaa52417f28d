#pragma once
// What an input method that a window may read its keys through says it does now: IBus's global
// engine, or fcitx5's state and input method for the focused field. Asked over the bus the
// window's environment names (bus_connection.h), all of it within a bound and by the program's
// end; a bus that does not answer in time is told apart from one where the input method does not
// run. Runs on the calling thread (the typing thread); owns nothing beyond the call.
#include <string>

#include "platform/typing/target.h"

namespace talvora::platform::typing {

struct InputMethodEngine {
  enum class Read {
    not_asked,    // the window's environment names no bus to ask it on
    not_running,  // nothing on the bus answers for it (IBus: no engine set)
    off,          // it runs and hands every key on as it came (fcitx5 inactive)
    on,           // it runs the engine `name` on the keys
    unanswered,   // the bus or the input method did not answer in time, or gave no sense
  };
  Read read = Read::not_asked;
  std::string name;

  bool operator==(const InputMethodEngine&) const = default;
};

// IBus's global engine on IBus's bus at `address`; fcitx5's state on the session bus at
// `address`. `unanswered` for an address other than a local socket's.
InputMethodEngine read_ibus_engine(const std::string& address, const WaitsEnd& end);
InputMethodEngine read_fcitx5_engine(const std::string& address, const WaitsEnd& end);

}  // namespace talvora::platform::typing
