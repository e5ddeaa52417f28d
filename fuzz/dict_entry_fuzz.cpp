// The replacement rule's page-argument reader on whatever JSON value arbitrary bytes parse to.
// A rule it accepts must read back unchanged from the JSON the program answers with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dictionary/dictionary_store.h"

namespace {

bool same_rule(const talvora::DictEntry& a, const talvora::DictEntry& b) {
  return a.id == b.id && a.spoken == b.spoken && a.replacement == b.replacement &&
         a.case_sensitive == b.case_sensitive && a.enabled == b.enabled &&
         a.updated_at == b.updated_at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  auto entry = talvora::dict_entry_from_value(value);
  if (!entry) {
    if (entry.error().empty()) std::abort();
    return 0;
  }
  const auto answered = nlohmann::json::parse(talvora::dict_entry_to_json(*entry).dump());
  auto again = talvora::dict_entry_from_value(answered);
  if (!again || !same_rule(*again, *entry)) std::abort();
  return 0;
}
