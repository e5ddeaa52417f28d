// Both settings readers on arbitrary bytes: the stored row's text reader on the bytes as they
// are, and the page argument's reader on whatever JSON value they parse to. A record either
// reader accepts must come back unchanged through the compact text the program stores.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings.h"

namespace {

void expect_round_trip(const talvora::Settings& settings) {
  auto again = talvora::settings_from_text(talvora::settings_to_text(settings));
  if (!again || *again != settings) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto stored = talvora::settings_from_text(text)) {
    expect_round_trip(*stored);
  } else if (stored.error().empty()) {
    std::abort();
  }
  const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  if (auto sent = talvora::settings_from_value(value)) {
    expect_round_trip(*sent);
  } else if (sent.error().empty()) {
    std::abort();
  }
  return 0;
}
