#pragma once
// UTF-8 checks for text that comes from outside (library output, HTTP bodies, the environment).
#include <cstddef>
#include <string>
#include <string_view>

namespace talvora {

bool is_valid_utf8(std::string_view bytes);
// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (the usual "lossy" decoding).
std::string utf8_lossy(std::string_view bytes);
// Valid UTF-8 text unchanged when it has at most `max_bytes` bytes; otherwise its longest prefix of
// whole characters within `max_bytes`, followed by "…". For foreign text in a message to the user.
std::string cut_text(std::string_view text, std::size_t max_bytes);

}  // namespace talvora
