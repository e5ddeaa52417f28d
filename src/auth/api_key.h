#pragma once
// The API key in the desktop's credential store and the service's base address.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talvora {

inline constexpr char kCredentialService[] = "dev.talvora.app";
inline constexpr char kCredentialAccount[] = "kestrune-api-key";
inline constexpr char kDefaultApiBase[] = "https://api.kestrune.com";
// The longest key the credential store takes, in UTF-16 code units.
inline constexpr std::size_t kMaxApiKeyUtf16Units = 1280;

// The stored key, or none when there is none or it cannot be read. Blocks its thread.
std::optional<std::string> read_api_key();
// Run on the blocking pool by their callers.
Result<void> store_api_key_task(const std::string& key);
Result<void> delete_api_key_task();
// KESTRUNE_API_BASE when set to valid text (even empty), else the built-in address.
std::string api_base_url();

// A key goes into an HTTP header: one holding a line break or another control character could
// add headers of its own, so it is refused with `kUnsendableApiKey` before anything is sent.
bool api_key_fits_header(std::string_view key);
inline constexpr char kUnsendableApiKey[] =
    "The stored API key contains a line break or another control character and cannot be sent. "
    "Set it again in Settings → Account.";

}  // namespace talvora
