/*
 * Declares the FileSystem implementation that works on the machine's own files. Callers open a
 * descriptor, pass it to the calls that take fd, and close it themselves, since the object
 * remembers none of them. Failures come back as errno values inside the returned structs, so each
 * result has to be checked.
 */
#pragma once

#include "osx/FileSystem.h"

namespace osx {

// The real file system: each operation is one system call (write retries
// short writes and EINTR). Stateless; safe from any thread.
class FileSystemPosix : public FileSystem {
 public:
  FsHandle open(const std::string& path, unsigned flags, unsigned mode) override;
  FsSize read(int fd, char* data, std::size_t n) override;
  // A failure can follow partial success, so the count is meaningful even when the error is set.
  FsSize write(int fd, const char* data, std::size_t n) override;
  FsStatus sync(int fd) override;
  FsStatus close(int fd) override;
  FsStatus truncate(int fd, std::int64_t size) override;
  FsStatus rename(const std::string& from, const std::string& to) override;
  FsStatus exchange(const std::string& a, const std::string& b) override;
  FsStatus unlink(const std::string& path) override;
  FsStatus removeDirectory(const std::string& path) override;
  FsStatus makeDirectory(const std::string& path, unsigned mode) override;
  FsInfo stat(const std::string& path) override;
  FsInfo linkStatus(const std::string& path) override;
  // Asks about the open file itself, so the answer holds even if its path has since been renamed
  // or replaced.
  FsInfo fileStatus(int fd) override;
  FsLink readLink(const std::string& path) override;
  FsStatus makeLink(const std::string& target, const std::string& path) override;
  FsStatus hardLink(const std::string& existing, const std::string& path) override;
  FsMapping map(int fd, std::size_t size, bool writable) override;
  // Takes a reference because the caller's mapping is emptied as part of the call.
  FsStatus unmap(FsMapping& mapping) override;
  FsStatus syncDirectory(const std::string& path) override;
  FsStatus startWriteBack(int fd) override;
  FsStatus setPermissions(const std::string& path, unsigned mode) override;
  FsListing list(const std::string& path) override;
  FsStatus access(const std::string& path, int bits) override;
  FsStatus lock(int fd, bool exclusive, bool wait) override;
  FsStatus changeDirectory(const std::string& path) override;
  FsLink currentDirectory() override;
  FsSpace freeSpace(const std::string& path) override;
};

}  // namespace osx
