#pragma once
// A connection to a D-Bus bus that a window's environment names (IBus's own bus, a session bus),
// made for one typing. A daemon that hangs would hold a plain connect or call forever, so every
// step here is asynchronous on a main context of the connection's own and given up at its
// deadline or at the program's end, whichever comes first. Only a local socket is connected to:
// another address would have the typer reach out where the window's program chose. Lives on the
// typing thread, which alone makes its calls and iterates its context; owns the connection, closed
// and finalized when it ends (GDBus tells of the end through the context, and only once that has
// run is the connection finalized), and the context.
#include <gio/gio.h>

#include <chrono>
#include <string>

#include "core/glib_handles.h"
#include "platform/typing/target.h"

namespace talvora::platform::typing {

class BusConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // Every step ends by `end` too, which outlives the connection.
  explicit BusConnection(const WaitsEnd& end);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // Connects as a client of the message bus at `address`; false for an address other than a
  // local socket's, or when the bus refused or had not let the client in by `deadline`.
  bool open(const std::string& address, Clock::time_point deadline);
  bool is_open() const { return connection_ != nullptr; }
  // For a filter on the messages that come in (none before `open`, nor after `close`).
  GDBusConnection* get() const { return connection_.get(); }

  struct Reply {
    GVariantPtr value;  // the method's return
    GErrorPtr error;    // why there is none
    bool answered() const { return value != nullptr; }
  };
  // A call that never starts a service, answered by `deadline`.
  Reply call(const char* destination, const char* path, const char* interface, const char* method,
             GVariant* arguments, Clock::time_point deadline);

  void close();

 private:
  const WaitsEnd& end_;
  Owner<GMainContext, g_main_context_unref> context_;
  GObjectPtr<GDBusConnection> connection_;
};

}  // namespace talvora::platform::typing
