/*
 * Fills 16 bytes from the random device, overwrites the bits that mark version and variant, and
 * writes the bytes out as text.
 */
#include "core/uuid.h"

#include <array>
#include <cstdint>
#include <random>

namespace talvora {

std::string new_uuid_v4() {
  std::random_device entropy;  // the system's generator; no state of our own to guard
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = entropy();
    for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Bytes give two digits each, so dashes before these four indexes make 32 + 4 = 36 characters,
    // the size reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace talvora
