// The web context shared by both windows: our page scheme and where the pages keep their data.
#include <libsoup/soup.h>

#include <cstdlib>
#include <memory>

#include "config/page_server.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/shell_backend.h"

namespace talvora::shell {
namespace {

constexpr const char* kScheme = "talvora";
constexpr const char* kOrigin = "talvora://localhost";

void free_body(gpointer data) {
  delete static_cast<std::vector<std::uint8_t>*>(data);
}

// Answers one request from the embedded page files.
void answer_page_request(WebKitURISchemeRequest* request, const ShellBackend* backend) {
  ServedPage page =
      serve_page(*backend->context().assets, webkit_uri_scheme_request_get_uri(request));
  auto* body = new std::vector<std::uint8_t>(std::move(page.body));
  auto bytes = GBytesPtr(g_bytes_new_with_free_func(body->data(), body->size(), free_body, body));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = adopt(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), page.mime_type.c_str());
  // The header map replaces every header, so the content type goes in it too; no policy header.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", page.mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

#ifdef TALVORA_TEST_SLOW_PAGES
// Builds with the tests only: the end-to-end tests make the pages' scripts arrive late, as on a
// machine too busy to load them quickly.
guint test_script_delay_ms(const char* uri) {
  const char* delay = std::getenv("TALVORA_TEST_SCRIPT_DELAY_MS");
  if (!delay || !*delay || !g_str_has_suffix(uri, ".js")) return 0;
  return static_cast<guint>(std::strtoul(delay, nullptr, 10));
}

struct DelayedRequest {
  WebKitURISchemeRequest* request;
  const ShellBackend* backend;
};

gboolean answer_delayed_request(gpointer data) {
  std::unique_ptr<DelayedRequest> delayed(static_cast<DelayedRequest*>(data));
  answer_page_request(delayed->request, delayed->backend);
  g_object_unref(delayed->request);
  return G_SOURCE_REMOVE;
}
#endif

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* backend = static_cast<const ShellBackend*>(data);
#ifdef TALVORA_TEST_SLOW_PAGES
  if (guint delay = test_script_delay_ms(webkit_uri_scheme_request_get_uri(request)); delay > 0) {
    g_object_ref(request);
    g_timeout_add(delay, answer_delayed_request, new DelayedRequest{request, backend});
    return;
  }
#endif
  answer_page_request(request, backend);
}

GObjectPtr<WebKitWebsiteDataManager> make_data_manager(ShellBackend& backend) {
  auto data_dir = backend.app_data_dir();
  const std::string identifier = backend.context().config.identifier;
  const std::string base = data_dir ? (data_dir.value() / "webview").string() : std::string();
  const std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / identifier).string();
  return adopt(webkit_website_data_manager_new("base-data-directory",
                                               base.empty() ? nullptr : base.c_str(),
                                               "base-cache-directory", cache.c_str(), nullptr));
}

}  // namespace

namespace {

constexpr guint kFlushTimeoutMs = 3000;

void on_local_storage_fetched(GObject* manager, GAsyncResult* result, gpointer loop) {
  GList* records = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                            result, nullptr);
  g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  g_main_loop_unref(static_cast<GMainLoop*>(loop));
}

gboolean on_flush_timeout(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

// The network process keeps local-storage writes pending for about a second, and it ends with
// this process. Asking it for the local-storage records makes it commit them first (without this
// a value that the page set just before the quit was lost).
void flush_website_data(WebKitWebContext* context) {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  webkit_website_data_manager_fetch(manager, WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, nullptr,
                                    on_local_storage_fetched, g_main_loop_ref(loop));
  GSource* timeout = g_timeout_source_new(kFlushTimeoutMs);
  g_source_set_callback(timeout, on_flush_timeout, g_main_loop_ref(loop),
                        reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
  g_source_attach(timeout, nullptr);
  g_main_loop_run(loop);
  g_source_destroy(timeout);
  g_source_unref(timeout);
  g_main_loop_unref(loop);
}

std::string page_address(const std::string& path) {
  return std::string(kOrigin) + "/" + path;
}

GObjectPtr<WebKitWebContext> make_web_context(ShellBackend& backend) {
  auto data_manager = make_data_manager(backend);
  auto context = adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // Local pages only: no page cache for back and forward, and small memory caches.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context.get(), kScheme, on_page_request, &backend,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (backend.options().automation) enable_automation(context.get(), backend);
  return context;
}

}  // namespace talvora::shell
