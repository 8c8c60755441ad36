#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace fwtest {

// A small file system of its own (a 400 MB tmpfs) at path, for an
// installation whose disk a test fills; only root can mount one. Unmounted
// (lazily) when the object ends. Not thread-safe.
class SmallDisk {
 public:
  explicit SmallDisk(std::string path) : mPath(std::move(path)) {
    std::filesystem::create_directories(mPath);
    if (geteuid() != 0) {
      problem = "a tmpfs can be mounted only as root";
    } else if (mount("tmpfs", mPath.c_str(), "tmpfs", 0, "size=400m") != 0) {
      problem = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    } else {
      mounted = true;
    }
  }
  ~SmallDisk() {
    if (mounted) umount2(mPath.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& path() const { return mPath; }
  std::string filler() const { return mPath + "/filler"; }

  // Fills the file system until bytes are left free; false when it has no
  // more than that free or cannot be filled.
  bool leaveFree(std::uintmax_t bytes) {
    struct statvfs st;
    if (statvfs(mPath.c_str(), &st) != 0) return false;
    std::uintmax_t available = std::uintmax_t(st.f_bavail) * st.f_frsize;
    if (available <= bytes) return false;
    int fd = open(filler().c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) return false;
    bool filled = posix_fallocate(fd, 0, static_cast<off_t>(available - bytes)) == 0;
    close(fd);
    return filled;
  }

  // Fills the file system to its last block (while others may write to it).
  bool fillUp() {
    int fd = open(filler().c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) return false;
    off_t end = 0;
    for (off_t chunk = 4 << 20; chunk >= 4096;) {
      if (posix_fallocate(fd, end, chunk) == 0) {
        end += chunk;
      } else {
        chunk /= 2;
      }
    }
    close(fd);
    return true;
  }

  bool mounted = false;
  std::string problem;  // why it is not mounted

 private:
  std::string mPath;
};

}  // namespace fwtest
