// The fault tests' mount namespace: entered in main() before any thread exists, with every mount
// in it made private, so that a test can fill or freeze its data folder with a mount that nobody
// else on the machine sees.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "faults/private_mounts.h"

namespace talvora::testing {
namespace {

// Written once in main(), before any thread starts: empty once the namespace's mounts are
// private, else what is missing for them.
std::string missing_private_mounts = "the mount namespace was not entered";

// `step`, with the error it just left in errno.
std::string failed(const char* step) {
  const int error = errno;
  return std::string(step) + ": " + std::strerror(error);
}

// Whether the mount seen at "/" (from the process's root) propagates to other namespaces.
bool root_mount_shared() {
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountinfo, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point, options, optional;
    fields >> id >> parent >> device >> root >> mount_point >> options;
    if (mount_point != "/") continue;
    while (fields >> optional && optional != "-") {
      if (optional.starts_with("shared:")) return true;
    }
  }
  return false;
}

// Whether a bind made on the mount that holds "/" would appear in other namespaces too. A bind of
// "/" alone (no mounts under it) shows the holding mount's propagation, and taking it back takes
// back its copies elsewhere and nothing more.
std::string check_root_binds_stay_here() {
  if (::mount("/", "/", nullptr, MS_BIND, nullptr) != 0)
    return failed("/ is not a mount point, and binding it onto itself failed");
  const bool shared = root_mount_shared();
  // ".." from the root leads into what is mounted over it: the bind.
  if (::umount2("/..", 0) != 0) return failed("taking back the bind of / onto itself");
  if (!shared) return {};
  return "/ is not a mount point and the mount holding it is shared with other namespaces, "
         "where a bind of it would appear: bind the chroot's folder onto itself before entering "
         "it";
}

// In a chroot "/" is not a mount point, so its propagation cannot be changed. Bound onto itself,
// with the mounts under it, it is one, and becomes the root.
std::string enter_root_bound_onto_itself() {
  if (auto missing = check_root_binds_stay_here(); !missing.empty()) return missing;
  if (::mount("/", "/", nullptr, MS_BIND | MS_REC, nullptr) != 0)
    return failed("/ is not a mount point, and binding it onto itself failed");
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return failed("getcwd");
  if (::chroot("/..") != 0) return failed("chroot into / bound onto itself");
  if (::chdir(cwd) != 0) return failed("chdir back to the working directory");
  return {};
}

std::string enter_private_mount_namespace() {
  if (::unshare(CLONE_NEWNS) != 0)
    return failed("needs a mount namespace of its own, which takes CAP_SYS_ADMIN (run as root)");
  // Mounts made here must not travel back to the parent namespace.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return {};
  if (errno != EINVAL) return failed("making the namespace's mounts private");
  if (auto missing = enter_root_bound_onto_itself(); !missing.empty()) return missing;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return failed("making the mounts under / bound onto itself private");
  return {};
}

}  // namespace

const std::string& private_mounts_missing() {
  return missing_private_mounts;
}

void enter_private_mounts() {
  missing_private_mounts = enter_private_mount_namespace();
}

}  // namespace talvora::testing
