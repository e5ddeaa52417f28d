#include "platform/typing/input_method_engine.h"

#include <gio/gio.h>

#include <chrono>
#include <optional>

#include "core/glib_handles.h"
#include "platform/typing/bus_connection.h"

namespace talvora::platform::typing {
namespace {

using namespace std::chrono_literals;
using Read = InputMethodEngine::Read;
using Clock = BusConnection::Clock;

// A typing waits this long at most for what one input method says: one that answers later is
// taken not to be readable, and the typing takes the safe side. The bound of the IBus watch's
// connect, which a loaded machine keeps to.
constexpr auto kReadLimit = 2s;

constexpr const char* kBusDaemon = "org.freedesktop.DBus";

// Whether a client owns `name` on the bus; none when the bus did not answer.
std::optional<bool> has_owner(BusConnection& bus, const char* name, Clock::time_point deadline) {
  const auto reply = bus.call(kBusDaemon, "/org/freedesktop/DBus", kBusDaemon, "NameHasOwner",
                              g_variant_new("(s)", name), deadline);
  if (!reply.answered() || !g_variant_is_of_type(reply.value.get(), G_VARIANT_TYPE("(b)"))) {
    return std::nullopt;
  }
  gboolean owned = FALSE;
  g_variant_get(reply.value.get(), "(b)", &owned);
  return owned != FALSE;
}

// The property's value is a serialised IBusEngineDesc boxed in variants: (s a{sv} s ...), its
// name third.
std::string engine_name(GVariant* reply) {
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return "";
  GVariantPtr value(g_variant_get_child_value(reply, 0));
  for (int boxes = 0; boxes < 3 && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT);
       ++boxes) {
    value.reset(g_variant_get_variant(value.get()));
  }
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_TUPLE) ||
      g_variant_n_children(value.get()) < 3) {
    return "";
  }
  GVariantPtr name(g_variant_get_child_value(value.get(), 2));
  if (!g_variant_is_of_type(name.get(), G_VARIANT_TYPE_STRING)) return "";
  return g_variant_get_string(name.get(), nullptr);
}

// IBus answers "Failed" while no engine is set: it then hands every key on. Any other error
// (a property it does not have) says nothing of its engine.
bool no_engine_set(const BusConnection::Reply& reply) {
  return reply.error && g_error_matches(reply.error.get(), G_DBUS_ERROR, G_DBUS_ERROR_FAILED);
}

}  // namespace

InputMethodEngine read_ibus_engine(const std::string& address, const WaitsEnd& end) {
  const auto deadline = Clock::now() + kReadLimit;
  BusConnection bus(end);
  if (!bus.open(address, deadline)) return {Read::unanswered, ""};
  const auto reply =
      bus.call("org.freedesktop.IBus", "/org/freedesktop/IBus", "org.freedesktop.DBus.Properties",
               "Get", g_variant_new("(ss)", "org.freedesktop.IBus", "GlobalEngine"), deadline);
  if (no_engine_set(reply) && has_owner(bus, "org.freedesktop.IBus", deadline).value_or(false)) {
    return {Read::not_running, ""};
  }
  if (!reply.answered()) return {Read::unanswered, ""};
  std::string name = engine_name(reply.value.get());
  if (name.empty()) return {Read::unanswered, ""};
  return {Read::on, std::move(name)};
}

InputMethodEngine read_fcitx5_engine(const std::string& address, const WaitsEnd& end) {
  const auto deadline = Clock::now() + kReadLimit;
  BusConnection bus(end);
  if (!bus.open(address, deadline)) return {Read::unanswered, ""};
  const auto running = has_owner(bus, "org.fcitx.Fcitx5", deadline);
  if (!running) return {Read::unanswered, ""};
  if (!*running) return {Read::not_running, ""};
  constexpr const char* kController = "org.fcitx.Fcitx.Controller1";
  const auto state =
      bus.call("org.fcitx.Fcitx5", "/controller", kController, "State", nullptr, deadline);
  if (!state.answered() || !g_variant_is_of_type(state.value.get(), G_VARIANT_TYPE("(i)"))) {
    return {Read::unanswered, ""};
  }
  gint32 value = 0;
  g_variant_get(state.value.get(), "(i)", &value);
  // 2: active, converting through its input method; 1: inactive; 0: no field has the focus.
  if (value != 2) return {Read::off, ""};
  const auto method = bus.call("org.fcitx.Fcitx5", "/controller", kController, "CurrentInputMethod",
                               nullptr, deadline);
  if (!method.answered() || !g_variant_is_of_type(method.value.get(), G_VARIANT_TYPE("(s)"))) {
    return {Read::unanswered, ""};
  }
  const char* name = nullptr;
  g_variant_get(method.value.get(), "(&s)", &name);
  if (name == nullptr || *name == '\0') return {Read::unanswered, ""};
  return {Read::on, name};
}

}  // namespace talvora::platform::typing
