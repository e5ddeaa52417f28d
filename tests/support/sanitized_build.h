#pragma once
// Whether this build runs under a sanitizer. A dictation there takes many times as long (every
// allocation of the engine goes through the sanitizer's allocator), so the load and kill tests
// repeat less: enough rounds to show what they check, not the release build's counts.
namespace talvora::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// `release` repetitions in a release build, `sanitized` under a sanitizer.
constexpr int repetitions(int release, int sanitized) {
  return kSanitizedBuild ? sanitized : release;
}

}  // namespace talvora::testing
