// Command calls from the pages: one message handler per view, so the delivering view names the
// calling window; replies come back to the page's promise exactly once.
#include <exception>

#include "shell/gtk/command_message.h"
#include "shell/gtk/shell_backend.h"

namespace talvora::shell {
namespace {

// The signal detail in attach_command_bridge repeats this name; the two must stay equal or
// messages reach no handler.
constexpr const char* kHandlerName = "talvora";

// The page's pending promise; released on the main thread only.
class PageReply {
 public:
  // An answer may come after on_message has returned, so the reply needs a reference of its own,
  // given back in the destructor.
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(retain(context)) {}
  ~PageReply() { webkit_script_message_reply_unref(reply_); }
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  // The page module parses {ok, value} or {ok, error}; a rejection carries the plain text.
  void answer(bool ok, const std::string& text) {
    // On success the text is inserted as it is and must already be JSON: true with the text 3
    // gives {"ok":true,"value":3}. Error text is quoted and escaped by the library, which replaces
    // invalid UTF-8 instead of throwing.
    const std::string envelope = ok ? "{\"ok\":true,\"value\":" + text + "}"
                                    : nlohmann::json{{"ok", false}, {"error", text}}.dump(
                                          -1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto value = adopt(jsc_value_new_string(context_.get(), envelope.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

// The reply is held by a shared_ptr because MainThread::run takes a std::function, whose target
// must be copyable. The first call moves the pointer out, so the callable serves for one answer.
ReplyChannel reply_channel(const MainThread& main_thread, std::unique_ptr<PageReply> page_reply) {
  std::shared_ptr<PageReply> shared = std::move(page_reply);
  return ReplyChannel([main_thread, shared](bool ok, std::string text) mutable {
    // The last reference moves into the main-thread job, so the reply is released there.
    main_thread.run(
        [reply = std::move(shared), ok, text = std::move(text)] { reply->answer(ok, text); });
  });
}

std::string message_text(JSCValue* value) {
  // A posted string is taken as the message text itself; other values are serialised to JSON
  // first. If that yields no text, read_command_message refuses the resulting empty string.
  GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value)
                                           : jsc_value_to_json(value, 0));
  return text ? std::string(text.get()) : std::string();
}

using Message = CommandMessage;

void call_program_command(ShellBackend& backend, const AppWindow& caller, Message message,
                          const ReplyChannel& reply) {
  const std::string name = message.cmd;
  bool found = false;
  if (backend.handler()) {
    try {
      found = backend.handler()(CommandCall{message.cmd, CallArgs{false, std::move(message.args)},
                                            backend.handle(), reply, caller.label,
                                            backend.page_number(caller.label)});
    } catch (const std::exception& e) {
      // An exception must not pass through the C frames of the signal emission, so it becomes the
      // page's rejection.
      reply.failure(e.what());
      return;
    }
  }
  if (!found) reply.failure("Command " + name + " not found");
}

void route(ShellBackend& backend, AppWindow& caller, Message message, const ReplyChannel& reply) {
  // rfind with position 0 tests only the start: plugin:x matches, while my_plugin:x does not and
  // goes to the program's handler. The matching names are checked against the calling window's
  // permissions first.
  if (message.cmd.rfind("plugin:", 0) != 0) {
    call_program_command(backend, caller, std::move(message), reply);
    return;
  }
  auto allowed = backend.context().authority.check(caller.label, message.cmd);
  if (!allowed) {
    reply.failure(allowed.error());
    return;
  }
  answer_shell_command(backend, caller, message.cmd, message.args, reply);
}

// Both pointers are borrowed: on_window_destroyed detaches the bridge before it erases the window
// record.
struct BridgeContext {
  ShellBackend* backend;
  AppWindow* window;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* ctx = static_cast<BridgeContext*>(data);
  // Made before the text is read, so that a malformed message is answered too.
  ReplyChannel channel =
      reply_channel(ctx->backend->main_thread(),
                    std::make_unique<PageReply>(reply, jsc_value_get_context(value)));
  auto message = read_command_message(message_text(value));
  if (!message) {
    channel.failure(message.error());
    return TRUE;
  }
  route(*ctx->backend, *ctx->window, std::move(*message), channel);
  // TRUE also when the answer is still to come; the reference held by PageReply lets it be sent
  // later.
  return TRUE;
}

void free_bridge_context(gpointer data, GClosure*) {
  delete static_cast<BridgeContext*>(data);
}

}  // namespace

void attach_command_bridge(ShellBackend& backend, AppWindow& window) {
  WebKitUserContentManager* manager = window.content_manager.get();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         nullptr);
  // The closure owns the BridgeContext and frees it through free_bridge_context once the handler
  // is disconnected.
  g_signal_connect_data(manager, "script-message-with-reply-received::talvora",
                        G_CALLBACK(on_message), new BridgeContext{&backend, &window},
                        free_bridge_context, GConnectFlags{});
}

// After this no message reaches the window record, which is about to go.
void detach_command_bridge(AppWindow& window) {
  WebKitUserContentManager* manager = window.content_manager.get();
  // Matched by function alone, since the context pointer is kept nowhere but in the closure.
  g_signal_handlers_disconnect_matched(manager, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(on_message), nullptr);
  webkit_user_content_manager_unregister_script_message_handler(manager, kHandlerName);
}

}  // namespace talvora::shell
