#pragma once
// Secrets in the desktop's credential store, one text per (service, account). Blocking calls:
// never on the main thread. There is no fallback: when the store cannot be reached, calls fail
// with "Couldn't access platform secure storage: {}", and a store that fails an operation with
// "Platform secure storage failure: {}", {} being the store's own description.
#include <optional>
#include <string>

#include "core/result.h"

namespace talvora::platform {

// The stored text, or none when nothing is stored.
Result<std::optional<std::string>> read_secret(const std::string& service,
                                               const std::string& account);
// Stores the text under a human-readable label, replacing an earlier one.
Result<void> write_secret(const std::string& service, const std::string& account,
                          const std::string& label, const std::string& secret);
// Removes the entry; a missing entry is no error.
Result<void> delete_secret(const std::string& service, const std::string& account);

}  // namespace talvora::platform
