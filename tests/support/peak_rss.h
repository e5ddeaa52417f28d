#pragma once
// The process's peak resident memory (VmHWM), with a reset, so that a test can measure how much
// one call made it grow.
#include <cstdint>
#include <fstream>
#include <string>

#include "support/sanitized_build.h"

namespace talvora::testing {

// Under a sanitizer the resident size also counts its shadow memory and the freed blocks it keeps
// from reuse, which grow with every byte the process touches: only in a release build does the
// peak's growth measure what the code itself holds.
inline constexpr bool kPeakRssMeasuresTheCode = !kSanitizedBuild;

// Sets the peak back to the current resident size (Linux 4.0 and later).
inline bool reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

inline std::uint64_t peak_rss_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // in kB
  }
  return 0;
}

// How far the peak rose above `before`. The kernel's resident counts lag a little behind, so
// the peak can read slightly below what it was reset to: that is no growth.
inline std::uint64_t peak_rss_growth_since(std::uint64_t before) {
  const std::uint64_t after = peak_rss_bytes();
  return after > before ? after - before : 0;
}

}  // namespace talvora::testing
