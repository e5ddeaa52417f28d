#pragma once
// Small or read-only file systems mounted over a test's data folder. The fault tests run in a
// mount namespace of their own (see private_mount_namespace.cpp), so nobody else sees these
// mounts and they go away with the test process.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace talvora::testing {

// Enters a mount namespace of its own with every mount in it private; main() calls it once,
// before any thread starts.
void enter_private_mounts();

// Empty when the test process has such a namespace, else what is missing for it.
const std::string& private_mounts_missing();

#define TALVORA_REQUIRE_PRIVATE_MOUNTS()                                                      \
  do {                                                                                        \
    if (const auto& missing = ::talvora::testing::private_mounts_missing(); !missing.empty()) \
      GTEST_SKIP() << missing;                                                                \
  } while (0)

// A mount that is taken away again when it goes out of scope.
class ScopedMount {
 public:
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  ~ScopedMount() { release(); }

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  void release() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    mounted_ = false;
  }

  // A tmpfs of `bytes` at `path`: the disk that fills.
  static ScopedMount tmpfs(const std::filesystem::path& path, std::size_t bytes) {
    ScopedMount m(path);
    const std::string options = "size=" + std::to_string(bytes);
    m.check(::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()));
    return m;
  }

  // `path` seen read-only from now on. Files already open keep their own access, as they do
  // when a disk is remounted read-only under a running program.
  static ScopedMount read_only(const std::filesystem::path& path) {
    ScopedMount m(path);
    if (m.check(::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr))) {
      if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        m.error_ = std::strerror(errno);
        m.release();
      }
    }
    return m;
  }

  ScopedMount(ScopedMount&& other) noexcept
      : path_(std::move(other.path_)), mounted_(other.mounted_), error_(std::move(other.error_)) {
    other.mounted_ = false;
  }

 private:
  explicit ScopedMount(std::filesystem::path path) : path_(std::move(path)) {}
  bool check(int rc) {
    mounted_ = rc == 0;
    if (!mounted_) error_ = std::strerror(errno);
    return mounted_;
  }

  std::filesystem::path path_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace talvora::testing
