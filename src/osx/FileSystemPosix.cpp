/*
 * Carries out file operations with Linux system calls and turns each outcome into a small result
 * struct that holds an errno value, 0 for success. Most methods screen out an empty path, make the
 * call, and pass its return code through status() or infoOf(), which read errno straight away.
 * Nothing is thrown for a failed call and no state is kept between calls. Descriptors and mappings
 * handed out belong to the caller, who gives them back through close() and unmap().
 */
#include "osx/FileSystemPosix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace osx {
namespace {

// The argument, and so the system call, is evaluated before errno is read here; no other call may
// come between them.
FsStatus status(int rc) { return FsStatus{rc == 0 ? 0 : errno}; }

// The answer for an empty path where no system call is made; the methods that look something up
// answer ENOENT instead.
FsStatus refused() { return FsStatus{EINVAL}; }

int openFlags(unsigned flags) {
  // Close-on-exec is set on every descriptor, so none leaks into a program the process starts.
  int result = O_CLOEXEC;
  if ((flags & kFsRead) && (flags & kFsWrite)) {
    result |= O_RDWR;
  } else if (flags & kFsWrite) {
    result |= O_WRONLY;
  } else {
    // Also reached when neither kFsRead nor kFsWrite is given, for example with kFsDirectory
    // alone.
    result |= O_RDONLY;
  }
  if (flags & kFsCreate) result |= O_CREAT;
  if (flags & kFsExclusive) result |= O_EXCL;
  if (flags & kFsTruncate) result |= O_TRUNC;
  if (flags & kFsAppend) result |= O_APPEND;
  if (flags & kFsNoFollow) result |= O_NOFOLLOW;
  if (flags & kFsDirectory) result |= O_DIRECTORY;
  return result;
}

// st is taken by reference, so it may be named in the same call that fills it; it is left unread
// when rc reports failure.
FsInfo infoOf(int rc, const struct stat& st) {
  FsInfo info;
  if (rc != 0) {
    info.error = errno;
    return info;
  }
  if (S_ISREG(st.st_mode)) {
    info.type = FsInfo::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.type = FsInfo::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    info.type = FsInfo::Link;
  } else {
    info.type = FsInfo::Other;
  }
  // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
  info.mode = static_cast<unsigned>(st.st_mode & 07777);
  info.size = static_cast<std::int64_t>(st.st_size);
  info.id = static_cast<std::uint64_t>(st.st_ino);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  // Seconds and nanoseconds merge into one count: 5 s and 20 ns give 5000000020. Widening to 64
  // bits comes before the multiplication.
  info.modificationNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  info.statusChangeNs = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return info;
}

}  // namespace

// mode matters only when the call creates the file, and the process umask is taken off it.
FsHandle FileSystemPosix::open(const std::string& path, unsigned flags, unsigned mode) {
  if (path.empty()) return FsHandle{-1, EINVAL};
  int fd;
  do {
    fd = ::open(path.c_str(), openFlags(flags), static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? FsHandle{-1, errno} : FsHandle{fd, 0};
}

// One successful read may give fewer than n bytes, so callers must loop; 0 bytes with error 0 is
// the end of the file.
FsSize FileSystemPosix::read(int fd, char* data, std::size_t n) {
  ssize_t got;
  do {
    got = ::read(fd, data, n);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? FsSize{0, errno} : FsSize{static_cast<std::size_t>(got), 0};
}

// On failure the result still tells how much was written: with n = 10, a first write of 4 and then
// ENOSPC give {4, ENOSPC}. For n = 0 no call is made.
FsSize FileSystemPosix::write(int fd, const char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(fd, data + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return FsSize{done, errno};
    // Zero bytes without an error would keep the loop spinning for ever, so it is reported as EIO.
    if (put == 0) return FsSize{done, EIO};
    done += static_cast<std::size_t>(put);
  }
  return FsSize{done, 0};
}

FsStatus FileSystemPosix::sync(int fd) { return status(::fsync(fd)); }

FsStatus FileSystemPosix::close(int fd) {
  // The descriptor is gone whatever close answers; EINTR is not retried.
  return status(::close(fd));
}

FsStatus FileSystemPosix::truncate(int fd, std::int64_t size) {
  return status(::ftruncate(fd, static_cast<off_t>(size)));
}

FsStatus FileSystemPosix::rename(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return refused();
  return status(std::rename(from.c_str(), to.c_str()));
}

// Swaps the two names in one atomic step, so both must exist. ENOSYS tells the caller that the
// swap is unavailable, whether the build or the running kernel lacks it.
FsStatus FileSystemPosix::exchange(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return refused();
#if defined(SYS_renameat2) && defined(RENAME_EXCHANGE)
  return status(static_cast<int>(
      ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE)));
#else
  return FsStatus{ENOSYS};
#endif
}

FsStatus FileSystemPosix::unlink(const std::string& path) {
  if (path.empty()) return refused();
  return status(::unlink(path.c_str()));
}

FsStatus FileSystemPosix::removeDirectory(const std::string& path) {
  if (path.empty()) return refused();
  return status(::rmdir(path.c_str()));
}

FsStatus FileSystemPosix::makeDirectory(const std::string& path, unsigned mode) {
  if (path.empty()) return refused();
  return status(::mkdir(path.c_str(), static_cast<mode_t>(mode)));
}

FsInfo FileSystemPosix::stat(const std::string& path) {
  if (path.empty()) return FsInfo{FsInfo::Missing, 0, 0, ENOENT};
  struct stat st;
  return infoOf(::stat(path.c_str(), &st), st);
}

FsInfo FileSystemPosix::linkStatus(const std::string& path) {
  if (path.empty()) return FsInfo{FsInfo::Missing, 0, 0, ENOENT};
  struct stat st;
  return infoOf(::lstat(path.c_str(), &st), st);
}

FsInfo FileSystemPosix::fileStatus(int fd) {
  struct stat st;
  return infoOf(::fstat(fd, &st), st);
}

FsLink FileSystemPosix::readLink(const std::string& path) {
  char buffer[PATH_MAX];
  ssize_t n = path.empty() ? -1 : ::readlink(path.c_str(), buffer, sizeof buffer);
  // For an empty path no call was made, so errno would be stale and is not used.
  if (n < 0) return FsLink{"", path.empty() ? EINVAL : errno};
  // readlink adds no terminating zero; the length has to come from n.
  return FsLink{std::string(buffer, static_cast<std::size_t>(n)), 0};
}

FsStatus FileSystemPosix::makeLink(const std::string& target, const std::string& path) {
  if (target.empty() || path.empty()) return refused();
  return status(::symlink(target.c_str(), path.c_str()));
}

FsStatus FileSystemPosix::hardLink(const std::string& existing, const std::string& path) {
  if (existing.empty() || path.empty()) return refused();
  // Flags of 0 mean that a symbolic link given as existing is itself linked, not the file it
  // points to.
  return status(::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, path.c_str(), 0));
}

FsMapping FileSystemPosix::map(int fd, std::size_t size, bool writable) {
  if (fd < 0) return FsMapping{nullptr, 0, EINVAL};
  // mmap rejects length 0, so an empty file gets an empty mapping rather than an error.
  if (size == 0) return FsMapping{};
  void* at =
      ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return FsMapping{nullptr, 0, errno};
  return FsMapping{static_cast<char*>(at), size, 0};
}

FsStatus FileSystemPosix::unmap(FsMapping& mapping) {
  FsStatus result;
  if (mapping.data) result = status(::munmap(mapping.data, mapping.size));
  // Reset even when munmap fails, so the caller is not left holding the old address.
  mapping = FsMapping{};
  return result;
}

// Makes changes to the directory's entries, such as a rename or a new file, durable; syncing the
// file alone does not promise that.
FsStatus FileSystemPosix::syncDirectory(const std::string& path) {
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FsStatus{path.empty() ? EINVAL : errno};
  // The error is saved before the close below, which may overwrite errno.
  FsStatus result = status(::fsync(fd));
  ::close(fd);
  return result;
}

FsStatus FileSystemPosix::startWriteBack(int fd) {
  // Offset 0 with length 0 covers the whole file. Writing is only started, so sync() is still
  // needed for durability.
  return status(::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE));
}

FsStatus FileSystemPosix::setPermissions(const std::string& path, unsigned mode) {
  if (path.empty()) return refused();
  return status(::chmod(path.c_str(), static_cast<mode_t>(mode)));
}

FsListing FileSystemPosix::list(const std::string& path) {
  FsListing listing;
  DIR* dir = path.empty() ? nullptr : ::opendir(path.c_str());
  if (!dir) {
    listing.error = path.empty() ? ENOENT : errno;
    return listing;
  }
  // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
  // them apart.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") listing.names.push_back(name);
  }
  listing.error = errno;
  ::closedir(dir);
  // A listing is complete or empty: names read before a failure are dropped.
  if (listing.error != 0) listing.names.clear();
  return listing;
}

FsStatus FileSystemPosix::access(const std::string& path, int bits) {
  if (path.empty()) return FsStatus{ENOENT};
  return status(::access(path.c_str(), bits));
}

FsStatus FileSystemPosix::lock(int fd, bool exclusive, bool wait) {
  int op = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  int rc;
  do {
    rc = ::flock(fd, op);
  } while (rc != 0 && errno == EINTR && wait);
  return status(rc);
}

// The working directory belongs to the whole process, so relative paths in other threads resolve
// differently afterwards.
FsStatus FileSystemPosix::changeDirectory(const std::string& path) {
  if (path.empty()) return FsStatus{ENOENT};
  return status(::chdir(path.c_str()));
}

FsLink FileSystemPosix::currentDirectory() {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer)) return FsLink{"", errno};
  return FsLink{buffer, 0};
}

FsSpace FileSystemPosix::freeSpace(const std::string& path) {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) return FsSpace{0, errno};
  // f_bavail leaves out blocks reserved for privileged users. The cast makes the product 64 bits
  // wide: 1000 blocks of 4096 bytes give 4096000.
  return FsSpace{static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize, 0};
}

}  // namespace osx
