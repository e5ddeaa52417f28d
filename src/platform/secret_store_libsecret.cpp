// The credential store over the Secret Service (gnome-keyring and others) through libsecret.
#include <fmt/format.h>
#include <libsecret/secret.h>

#include <string_view>

#include "core/glib_handles.h"
#include "core/owner.h"
#include "core/utf8.h"
#include "platform/secret_store.h"

namespace talvora::platform {
namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"dev.talvora.app.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

using PasswordHandle = Owner<gchar, secret_password_free>;

// No bus, no service, a locked or missing collection: the store is not reachable for us.
bool is_access_error(const GError* error) {
  if (error->domain == SECRET_ERROR) {
    return error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  }
  return error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
}

Error store_error(const GError* error) {
  const std::string_view description = error->message != nullptr ? error->message : "unknown error";
  if (is_access_error(error)) {
    return make_error(fmt::format("Couldn't access platform secure storage: {}", description));
  }
  return make_error(fmt::format("Platform secure storage failure: {}", description));
}

}  // namespace

Result<std::optional<std::string>> read_secret(const std::string& service,
                                               const std::string& account) {
  GError* raw_error = nullptr;
  PasswordHandle password(secret_password_lookup_sync(credential_schema(), nullptr, &raw_error,
                                                      "service", service.c_str(), "account",
                                                      account.c_str(), nullptr));
  GErrorPtr error(raw_error);
  if (error) return store_error(error.get());
  if (!password) return std::optional<std::string>();
  std::string text(password.get());
  if (!is_valid_utf8(text)) {
    return make_error("Platform secure storage failure: the stored secret is not text");
  }
  return std::optional<std::string>(std::move(text));
}

Result<void> write_secret(const std::string& service, const std::string& account,
                          const std::string& label, const std::string& secret) {
  // The store takes C strings: a NUL would silently shorten the secret.
  if (secret.find('\0') != std::string::npos) {
    return make_error("Platform secure storage failure: the secret contains a NUL character");
  }
  GError* raw_error = nullptr;
  const gboolean stored = secret_password_store_sync(
      credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
      &raw_error, "service", service.c_str(), "account", account.c_str(), nullptr);
  GErrorPtr error(raw_error);
  if (error) return store_error(error.get());
  if (!stored) return make_error("Platform secure storage failure: the secret was not stored");
  return {};
}

// Whether an item of ours is still stored, locked ones included (searching does not unlock). A
// search that fails tells nothing, so it is an error rather than "nothing left".
Result<bool> item_remains(const std::string& service, const std::string& account) {
  GError* raw_error = nullptr;
  GList* items =
      secret_password_search_sync(credential_schema(), SECRET_SEARCH_ALL, nullptr, &raw_error,
                                  "service", service.c_str(), "account", account.c_str(), nullptr);
  GErrorPtr error(raw_error);
  const bool found = items != nullptr;
  g_list_free_full(items, g_object_unref);
  if (error) return store_error(error.get());
  return found;
}

Result<void> delete_secret(const std::string& service, const std::string& account) {
  GError* raw_error = nullptr;
  // FALSE without an error means nothing was removed: nothing stored, or only locked items,
  // which the clear does not see. Only a search that finds nothing confirms the removal.
  const gboolean removed =
      secret_password_clear_sync(credential_schema(), nullptr, &raw_error, "service",
                                 service.c_str(), "account", account.c_str(), nullptr);
  GErrorPtr error(raw_error);
  if (error) return store_error(error.get());
  if (removed) return {};
  auto remains = item_remains(service, account);
  if (!remains) return std::move(remains).take_error();
  if (*remains) {
    return make_error("Couldn't access platform secure storage: the stored secret is locked");
  }
  return {};
}

}  // namespace talvora::platform
