#pragma once
// UTF-8 checks for text that comes from outside (library output, HTTP bodies, the environment).
#include <string>
#include <string_view>

namespace talvora {

bool is_valid_utf8(std::string_view bytes);
// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (the usual "lossy" decoding).
std::string utf8_lossy(std::string_view bytes);

}  // namespace talvora
