#include "auth/api_key.h"

#include <cstdlib>

#include "core/utf8.h"
#include "platform/secret_store.h"

namespace talvora {
namespace {

constexpr char kCredentialLabel[] = "Talvora: API key for the Kestrune service";
constexpr char kKeyTooLong[] =
    "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";

// UTF-16 code units of valid UTF-8 text: one per code point, two above U+FFFF (4-byte forms).
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

std::optional<std::string> read_api_key() {
  auto key = platform::read_secret(kCredentialService, kCredentialAccount);
  if (!key) return std::nullopt;
  return *key;
}

Result<void> store_api_key_task(const std::string& key) {
  // The same limit on every platform, so a key that works here works everywhere.
  if (utf16_length(key) > kMaxApiKeyUtf16Units) return make_error(kKeyTooLong);
  return platform::write_secret(kCredentialService, kCredentialAccount, kCredentialLabel, key);
}

Result<void> delete_api_key_task() {
  return platform::delete_secret(kCredentialService, kCredentialAccount);
}

std::string api_base_url() {
  const char* value = std::getenv("KESTRUNE_API_BASE");
  if (value != nullptr && is_valid_utf8(value)) return value;
  return kDefaultApiBase;
}

bool api_key_fits_header(std::string_view key) {
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace talvora
