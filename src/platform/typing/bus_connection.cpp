#include "platform/typing/bus_connection.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "platform/typing/ibus_address.h"

namespace talvora::platform::typing {
namespace {

using namespace std::chrono_literals;
using Clock = BusConnection::Clock;

// Closing a connection on a local socket ends at once; the bound is for a hung worker thread.
constexpr auto kCloseLimit = 1s;
// How often a step looks whether the program's end has cut it short.
constexpr auto kEndLookEvery = 20ms;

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

// What an asynchronous step on the bus came to, shared with its callback.
struct Step {
  bool done = false;
  GDBusConnection* connection = nullptr;  // a connecting step: the connection made
  BusConnection::Reply reply;             // a call: its answer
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
  GError* error = nullptr;
  (*step)->reply.value.reset(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  (*step)->reply.error.reset(error);
  (*step)->done = true;
}

void on_closed(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<StepPtr> step(static_cast<StepPtr*>(data));
  g_dbus_connection_close_finish(G_DBUS_CONNECTION(source), result, nullptr);
  (*step)->done = true;
}

// Iterates `context` until `step` is done, cancelling it once `deadline` or the program's end
// has come.
void run(GMainContext* context, const WaitsEnd& end, const Step& step, GCancellable* cancellable,
         Clock::time_point deadline) {
  Cutoff cutoff{cancellable, deadline, &end};
  if (cancel_when_due(&cutoff) == G_SOURCE_REMOVE) {
    while (!step.done) g_main_context_iteration(context, TRUE);
    return;
  }
  Owner<GSource, g_source_unref> tick(
      g_timeout_source_new(static_cast<guint>(kEndLookEvery.count())));
  g_source_set_callback(tick.get(), cancel_when_due, &cutoff, nullptr);
  g_source_attach(tick.get(), context);
  while (!step.done) g_main_context_iteration(context, TRUE);
  g_source_destroy(tick.get());
}

}  // namespace

BusConnection::BusConnection(const WaitsEnd& end) : end_(end), context_(g_main_context_new()) {}

BusConnection::~BusConnection() {
  close();
}

bool BusConnection::open(const std::string& address, Clock::time_point deadline) {
  if (!is_local_socket_address(address)) return false;
  ThreadDefault here(context_.get());
  auto cancellable = adopt(g_cancellable_new());
  auto step = std::make_shared<Step>();
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable.get(), on_connected, new StepPtr(step));
  run(context_.get(), end_, *step, cancellable.get(), deadline);
  connection_ = adopt(step->connection);
  return is_open();
}

BusConnection::Reply BusConnection::call(const char* destination, const char* path,
                                         const char* interface, const char* method,
                                         GVariant* arguments, Clock::time_point deadline) {
  if (!is_open()) {
    if (arguments != nullptr) g_variant_unref(g_variant_ref_sink(arguments));
    return {};
  }
  ThreadDefault here(context_.get());
  auto cancellable = adopt(g_cancellable_new());
  auto step = std::make_shared<Step>();
  g_dbus_connection_call(connection_.get(), destination, path, interface, method, arguments,
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, milliseconds_until(deadline),
                         cancellable.get(), on_answered, new StepPtr(step));
  run(context_.get(), end_, *step, cancellable.get(), deadline);
  return std::move(step->reply);
}

void BusConnection::close() {
  if (!connection_) return;
  ThreadDefault here(context_.get());
  auto step = std::make_shared<Step>();
  g_dbus_connection_close(connection_.get(), nullptr, on_closed, new StepPtr(step));
  GWeakRef weak;
  g_weak_ref_init(&weak, connection_.get());
  connection_.reset();
  // The close's answer and the connection's "closed" signal come through the context, each
  // holding the connection; a local socket closes at once.
  const auto until = std::min(Clock::now() + kCloseLimit, end_.at());
  while ((!step->done || is_alive(weak)) && Clock::now() < until) {
    if (!g_main_context_iteration(context_.get(), FALSE)) std::this_thread::sleep_for(1ms);
  }
  g_weak_ref_clear(&weak);
}

}  // namespace talvora::platform::typing
