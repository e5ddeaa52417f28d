#include "platform/typing/qt_ibus_module.h"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "core/glib_handles.h"
#include "core/library_handoff.h"
#include "platform/typing/ibus_address.h"

namespace talvora::platform::typing {
namespace {

using namespace std::chrono_literals;
using Clock = QtIBusModule::Clock;

constexpr const char* kBusDaemon = "org.freedesktop.DBus";
constexpr auto kConnectLimit = 2s;
// Closing a connection on a local socket ends at once; the bound is for a hung worker thread.
constexpr auto kCloseLimit = 1s;
// How often a wait looks whether the program's end has cut it short.
constexpr auto kEndLookEvery = 20ms;
// How long a window that has shown it tells when its field took a key in is given to tell it
// for a press: a key may type nothing there (a line end in a one-line field).
constexpr auto kTakenInLimit = 100ms;
// Qt reads the X events that come while it works through its queue in the same run, and only
// after that run takes in what its bus thread passed it: a window that answered a ping in a run
// that then read the next key handed that key on ahead of earlier ones whose answers were
// waiting ("brown fox" arrived as "brow nfox" on a busy machine, 2 runs in 47; with this pause
// before the key, none in 96). Nothing is sent meanwhile, so the run can end.
constexpr auto kRunEndGap = 2ms;
// IBus's flag for a key's release in the state of a key call.
constexpr guint32 kReleaseFlag = 1u << 30;

using MainContextPtr = Owner<GMainContext, g_main_context_unref>;

// Makes a context the calling thread's default for a scope, so that GDBus calls back through it.
class ThreadDefault {
 public:
  explicit ThreadDefault(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context);
  }
  ~ThreadDefault() { g_main_context_pop_thread_default(context_); }
  ThreadDefault(const ThreadDefault&) = delete;
  ThreadDefault& operator=(const ThreadDefault&) = delete;

 private:
  GMainContext* context_;
};

// What an asynchronous step on the bus came to, shared with its callback.
struct Step {
  bool done = false;
  GDBusConnection* connection = nullptr;  // a connecting step: the connection made
  bool answered = false;                  // a call: its answer came
};
using StepPtr = std::shared_ptr<Step>;

// Each callback takes over the copy of the step's pointer it was given.
void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<StepPtr> step(static_cast<StepPtr*>(data));
  (*step)->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  (*step)->done = true;
}

void on_answered(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<StepPtr> step(static_cast<StepPtr*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  (*step)->answered = reply != nullptr;
  if (reply != nullptr) g_variant_unref(reply);
  (*step)->done = true;
}

void on_closed(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<StepPtr> step(static_cast<StepPtr*>(data));
  g_dbus_connection_close_finish(G_DBUS_CONNECTION(source), result, nullptr);
  (*step)->done = true;
}

// When a step is given up: its own deadline or the program's end, whichever comes first.
struct Cutoff {
  GCancellable* cancellable;
  Clock::time_point deadline;
  const WaitsEnd* end;
};

gboolean cancel_when_due(gpointer data) {
  const Cutoff& cutoff = *static_cast<const Cutoff*>(data);
  if (Clock::now() < cutoff.deadline && !cutoff.end->passed()) return G_SOURCE_CONTINUE;
  g_cancellable_cancel(cutoff.cancellable);
  return G_SOURCE_REMOVE;
}

// What the bus's worker thread has seen of the module's traffic. Every member under `mutex`.
struct Traffic {
  std::mutex mutex;
  std::condition_variable changed;
  std::string own_name;
  KeyCode listened_code = 0;           // a key whose call tells the module, while it is not known
  std::string module;                  // the module's unique name on the bus
  std::set<std::uint32_t> unanswered;  // serials of its key calls that IBus has not answered
  std::uint64_t own_calls_seen = 0;    // copies of our own marker calls that came back
  KeyCode awaited_press = 0;           // the key of the character pressed last
  bool press_called = false;           // the module has asked about that press
  bool press_taken_in = false;         // and then told IBus where its cursor went

  void note_call(GDBusMessage* message) {
    const char* sender = g_dbus_message_get_sender(message);
    const char* member = g_dbus_message_get_member(message);
    if (sender == nullptr || member == nullptr) return;
    std::lock_guard lock(mutex);
    if (own_name == sender && std::string_view(member) == "GetId") {
      ++own_calls_seen;
    } else if (std::string_view(member) == "ProcessKeyEvent") {
      GVariant* body = g_dbus_message_get_body(message);
      if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(uuu)"))) return;
      guint32 keyval = 0, code = 0, state = 0;
      g_variant_get(body, "(uuu)", &keyval, &code, &state);
      // The module gives the key code less 8, the lowest X key code.
      if (module.empty() && listened_code != 0 && code + 8 == listened_code) module = sender;
      if (module != sender) return;
      unanswered.insert(g_dbus_message_get_serial(message));
      if (code + 8 == awaited_press && (state & kReleaseFlag) == 0) press_called = true;
    } else if (std::string_view(member) == "SetCursorLocation") {
      if (module != sender || !press_called || press_taken_in) return;
      press_taken_in = true;
    } else {
      return;
    }
    changed.notify_all();
  }

  void note_answer(GDBusMessage* message) {
    const char* destination = g_dbus_message_get_destination(message);
    if (destination == nullptr) return;
    std::lock_guard lock(mutex);
    if (module.empty() || module != destination) return;
    if (unanswered.erase(g_dbus_message_get_reply_serial(message)) > 0) changed.notify_all();
  }
};

// Runs on the bus's worker thread. Copies of other clients' messages come in by our match
// rules; they are not for GDBus, which would answer a copied call itself.
GDBusMessage* note_message(Traffic& traffic, GDBusMessage* message) {
  const char* destination = g_dbus_message_get_destination(message);
  const bool to_us = destination != nullptr && traffic.own_name == destination;
  switch (g_dbus_message_get_message_type(message)) {
    case G_DBUS_MESSAGE_TYPE_METHOD_CALL:
      if (to_us) return message;
      traffic.note_call(message);
      break;
    case G_DBUS_MESSAGE_TYPE_METHOD_RETURN:
    case G_DBUS_MESSAGE_TYPE_ERROR:
      if (to_us) return message;
      traffic.note_answer(message);
      break;
    default:
      return message;
  }
  g_object_unref(message);
  return nullptr;
}

// GDBus hands the filter's data from the thread that added it to its worker thread, and back to
// the one that removes it, under its own lock.
GDBusMessage* watch_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                            gpointer data) {
  if (!incoming) return message;
  taken_over(data);
  GDBusMessage* passed_on = note_message(**static_cast<std::shared_ptr<Traffic>*>(data), message);
  handed_over(data);
  return passed_on;
}

void release_traffic(gpointer data) {
  taken_over(data);
  delete static_cast<std::shared_ptr<Traffic>*>(data);
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long>(1, left.count()));
}

bool is_alive(GWeakRef& weak) {
  GObject* object = static_cast<GObject*>(g_weak_ref_get(&weak));
  if (object == nullptr) return false;
  g_object_unref(object);
  return true;
}

}  // namespace

// Lives on the typing thread, which alone makes its calls and iterates its main context; GDBus's
// worker thread runs the filter. Every wait ends by its deadline and by the program's end.
struct QtIBusModule::Bus {
  explicit Bus(const WaitsEnd& end) : end(end) {}
  ~Bus() { disconnect(); }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  const WaitsEnd& end;
  // The connection's own: GDBus tells of the connection's end through it, and only once that
  // has run is the connection finalized.
  MainContextPtr context{g_main_context_new()};
  GObjectPtr<GDBusConnection> connection;
  std::shared_ptr<Traffic> traffic = std::make_shared<Traffic>();
  guint filter = 0;
  std::uint64_t own_calls_made = 0;

  // Iterates the context until `step` is done, cancelling it once `deadline` or the program's
  // end has come.
  void run(const Step& step, GCancellable* cancellable, Clock::time_point deadline) {
    Cutoff cutoff{cancellable, deadline, &end};
    if (cancel_when_due(&cutoff) == G_SOURCE_REMOVE) {
      while (!step.done) g_main_context_iteration(context.get(), TRUE);
      return;
    }
    Owner<GSource, g_source_unref> tick(
        g_timeout_source_new(static_cast<guint>(kEndLookEvery.count())));
    g_source_set_callback(tick.get(), cancel_when_due, &cutoff, nullptr);
    g_source_attach(tick.get(), context.get());
    while (!step.done) g_main_context_iteration(context.get(), TRUE);
    g_source_destroy(tick.get());
  }

  // A daemon that hangs would hold a plain connect forever: this one is given up after a while.
  void open(const std::string& address, Clock::time_point deadline) {
    ThreadDefault here(context.get());
    auto cancellable = adopt(g_cancellable_new());
    auto step = std::make_shared<Step>();
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable.get(), on_connected, new StepPtr(step));
    run(*step, cancellable.get(), deadline);
    connection = adopt(step->connection);
  }

  bool call(const char* destination, const char* path, const char* interface, const char* method,
            GVariant* arguments, Clock::time_point deadline) {
    ThreadDefault here(context.get());
    auto cancellable = adopt(g_cancellable_new());
    auto step = std::make_shared<Step>();
    g_dbus_connection_call(connection.get(), destination, path, interface, method, arguments,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, milliseconds_until(deadline),
                           cancellable.get(), on_answered, new StepPtr(step));
    run(*step, cancellable.get(), deadline);
    return step->answered;
  }

  void disconnect() {
    if (!connection) return;
    if (filter != 0) g_dbus_connection_remove_filter(connection.get(), filter);
    filter = 0;
    ThreadDefault here(context.get());
    auto step = std::make_shared<Step>();
    g_dbus_connection_close(connection.get(), nullptr, on_closed, new StepPtr(step));
    GWeakRef weak;
    g_weak_ref_init(&weak, connection.get());
    connection.reset();
    // The close's answer and the connection's "closed" signal come through the context, each
    // holding the connection; a local socket closes at once.
    const auto until = std::min(Clock::now() + kCloseLimit, end.at());
    while ((!step->done || is_alive(weak)) && Clock::now() < until) {
      if (!g_main_context_iteration(context.get(), FALSE)) std::this_thread::sleep_for(1ms);
    }
    g_weak_ref_clear(&weak);
  }

  bool connect(const std::string& address) {
    const auto deadline = Clock::now() + kConnectLimit;
    open(address, deadline);
    if (!connection) return false;
    traffic->own_name = g_dbus_connection_get_unique_name(connection.get());
    auto* filter_data = new std::shared_ptr<Traffic>(traffic);
    handed_over(filter_data);
    filter =
        g_dbus_connection_add_filter(connection.get(), watch_message, filter_data, release_traffic);
    // IBus's bus hands every client a copy of whatever its rules match, addressed to others too.
    const auto matched = Clock::now() + kConnectLimit;
    const std::string rules[] = {
        "type='method_call',interface='org.freedesktop.IBus.InputContext',"
        "member='ProcessKeyEvent'",
        "type='method_call',interface='org.freedesktop.IBus.InputContext',"
        "member='SetCursorLocation'",
        "type='method_return',sender='org.freedesktop.DBus'",
        "type='error',sender='org.freedesktop.DBus'",
        "type='method_call',interface='org.freedesktop.DBus',member='GetId',sender='" +
            traffic->own_name + "'"};
    for (const std::string& rule : rules) {
      if (!add_match(rule, matched)) return false;
    }
    return true;
  }

  bool add_match(const std::string& rule, Clock::time_point deadline) {
    return call(kBusDaemon, "/org/freedesktop/DBus", kBusDaemon, "AddMatch",
                g_variant_new("(s)", rule.c_str()), deadline);
  }

  bool get_id(Clock::time_point deadline) {
    return call(kBusDaemon, "/org/freedesktop/DBus", kBusDaemon, "GetId", nullptr, deadline);
  }

  bool ping_module(Clock::time_point deadline) {
    std::string module;
    {
      std::lock_guard lock(traffic->mutex);
      module = traffic->module;
    }
    return call(module.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, deadline);
  }

  // In steps, so that the program's end cuts it short.
  template <class Done>
  bool wait(Clock::time_point deadline, Done done) {
    std::unique_lock lock(traffic->mutex);
    for (;;) {
      if (done()) return true;
      const auto now = Clock::now();
      if (now >= deadline || end.passed()) return false;
      traffic->changed.wait_until(lock, std::min(deadline, now + kEndLookEvery));
    }
  }
};

std::unique_ptr<QtIBusModule> QtIBusModule::watch(const std::string& address, bool tells_taken_in,
                                                  const WaitsEnd& end) {
  auto bus = std::make_unique<Bus>(end);
  // Only a local socket is connected to: another address would have the typer reach out where
  // the window's program chose.
  if (!is_local_socket_address(address) || !bus->connect(address)) bus->disconnect();
  std::unique_ptr<QtIBusModule> module(new QtIBusModule(std::move(bus)));
  if (!tells_taken_in) module->shows_taken_in_ = ShowsTakenIn::no;
  return module;
}

QtIBusModule::QtIBusModule(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}
QtIBusModule::~QtIBusModule() = default;

void QtIBusModule::listen_for(KeyCode keycode) {
  std::lock_guard lock(bus_->traffic->mutex);
  bus_->traffic->listened_code = keycode;
}

QtIBusModule::Learned QtIBusModule::learn_module(Clock::time_point deadline) {
  if (!bus_->connection) return Learned::ibus_silent;
  Traffic& traffic = *bus_->traffic;
  if (bus_->wait(deadline, [&] { return !traffic.module.empty(); })) return Learned::module_known;
  return bus_->get_id(Clock::now() + kConnectLimit) ? Learned::no_call : Learned::ibus_silent;
}

// Each step is ordered after the one before by the bus and the module's connection, which both
// pass a client's messages on in the order they came:
// 1. The module's connection sends the calls its window's thread gave it before it answers a
//    ping that comes later.
// 2. IBus hands out copies of messages in the order it took them in, so once the copy of a call
//    of ours comes back, the copies of the module's calls sent before that ping have come too.
// 3. Then every one of those calls has its answer, whose copy IBus makes as it sends the answer.
// 4. A second ping reaches the module's connection after those answers, which it passes to the
//    window's thread before it answers.
bool QtIBusModule::wait_until_answered(Clock::time_point deadline) {
  Traffic& traffic = *bus_->traffic;
  if (!bus_->ping_module(deadline)) return false;
  const std::uint64_t marker = ++bus_->own_calls_made;
  if (!bus_->get_id(deadline)) return false;
  if (!bus_->wait(deadline, [&] { return traffic.own_calls_seen >= marker; })) return false;
  if (!bus_->wait(deadline, [&] { return traffic.unanswered.empty(); })) return false;
  return bus_->ping_module(deadline);
}

void QtIBusModule::expect_press(KeyCode keycode) {
  std::lock_guard lock(bus_->traffic->mutex);
  bus_->traffic->awaited_press = keycode;
  bus_->traffic->press_called = false;
  bus_->traffic->press_taken_in = false;
}

// The module hands a key on from the window's event loop once the loop takes in its answer, and
// the field tells the module where its cursor went as it takes in what the key typed: such a
// call after the one for the press comes once the press has gone on. Modifier keys pressed in
// between move no cursor. A terminal tells it only once the character's echo shows, and may
// tell it again for later output; so the pause for the end of the run is kept in any case,
// counted from the same moment.
void QtIBusModule::wait_until_press_taken_in() {
  const auto run_ended = Clock::now() + kRunEndGap;
  Traffic& traffic = *bus_->traffic;
  bool press_called = false;
  {
    std::lock_guard lock(traffic.mutex);
    press_called = traffic.press_called;
  }
  if (press_called && shows_taken_in_ != ShowsTakenIn::no) {
    if (bus_->wait(Clock::now() + kTakenInLimit, [&] { return traffic.press_taken_in; })) {
      shows_taken_in_ = ShowsTakenIn::yes;
    } else if (shows_taken_in_ == ShowsTakenIn::unknown) {
      shows_taken_in_ = ShowsTakenIn::no;
    }
  }
  std::this_thread::sleep_until(run_ended);
}

}  // namespace talvora::platform::typing
