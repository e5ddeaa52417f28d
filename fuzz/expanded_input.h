#pragma once
// Large bodies from small inputs, so that seeds past a reader's bound or nested 100,000 deep stay
// a few bytes and libFuzzer's length limit stays small. An input that starts with "\0EXP" (no
// reply body starts with a NUL) is followed by one byte k and up to five NUL-separated parts
// head, unit, middle, unit2, tail; the body is head + unit * n + middle + unit2 * n + tail with
// n = 2^(k mod 21), cut at `max_bytes`. Any other input is the body. Counts in powers of two keep
// the large bodies, which are slow to read under the sanitizers, a small share of the runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvora::fuzzing {

inline std::string expanded_input(const std::uint8_t* data, std::size_t size,
                                  std::size_t max_bytes) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kMagic("\0EXP", 4);
  if (!input.starts_with(kMagic) || input.size() < kMagic.size() + 1) return std::string(input);
  const std::size_t count = std::size_t{1} << (data[4] % 21);
  std::string_view rest = input.substr(kMagic.size() + 1);
  std::string_view parts[5];
  for (auto& part : parts) {
    const std::size_t end = rest.find('\0');
    part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const std::size_t whole = parts[0].size() + count * parts[1].size() + parts[2].size() +
                            count * parts[3].size() + parts[4].size();
  std::string body;
  body.reserve(std::min(whole, max_bytes));  // one allocation: the large ones are the slow part
  const auto add = [&](std::string_view part) {
    body.append(part.substr(0, max_bytes - body.size()));
  };
  // Doubling, so that a long repetition costs a few appends rather than one per unit.
  const auto repeat = [&](std::string_view unit) {
    const std::size_t start = body.size();
    const std::size_t length = std::min(count * unit.size(), max_bytes - start);
    add(unit.substr(0, length));
    while (body.size() - start < length) {
      const std::size_t done = body.size() - start;
      body.append(body, start, std::min(done, length - done));
    }
  };
  add(parts[0]);
  repeat(parts[1]);
  add(parts[2]);
  repeat(parts[3]);
  add(parts[4]);
  return body;
}

}  // namespace talvora::fuzzing
