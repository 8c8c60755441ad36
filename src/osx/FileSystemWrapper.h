/*
 * Passes file operations through unchanged to another FileSystem, so that a derived class need
 * only override the ones it wants to observe or alter. Arguments, results and error values cross
 * without translation, and the sole state is the reference to the target. Since the target is
 * reached through the FileSystem interface, it may be another wrapper, and layers can be stacked.
 */
#pragma once

#include "osx/FileSystem.h"

namespace osx {

// Forwards every call to a target that outlives it; a test overrides the
// calls it wants to change.
class FileSystemWrapper : public FileSystem {
 public:
  // Only the reference is stored, so the target must stay alive as long as calls are made through
  // this object.
  explicit FileSystemWrapper(FileSystem& target) : mTarget(target) {}
  // Lets an override or a test reach the target directly, skipping whatever this layer changes.
  FileSystem& target() { return mTarget; }

  FsHandle open(const std::string& path, unsigned flags, unsigned mode) override {
    return mTarget.open(path, flags, mode);
  }
  FsSize read(int fd, char* data, std::size_t n) override { return mTarget.read(fd, data, n); }
  // An override here sees only calls made through the wrapper, not writes the target makes within
  // its own methods.
  FsSize write(int fd, const char* data, std::size_t n) override {
    return mTarget.write(fd, data, n);
  }
  FsStatus sync(int fd) override { return mTarget.sync(fd); }
  FsStatus close(int fd) override { return mTarget.close(fd); }
  FsStatus truncate(int fd, std::int64_t size) override { return mTarget.truncate(fd, size); }
  FsStatus rename(const std::string& from, const std::string& to) override {
    return mTarget.rename(from, to);
  }
  FsStatus exchange(const std::string& a, const std::string& b) override {
    return mTarget.exchange(a, b);
  }
  FsStatus unlink(const std::string& path) override { return mTarget.unlink(path); }
  FsStatus removeDirectory(const std::string& path) override {
    return mTarget.removeDirectory(path);
  }
  FsStatus makeDirectory(const std::string& path, unsigned mode) override {
    return mTarget.makeDirectory(path, mode);
  }
  FsInfo stat(const std::string& path) override { return mTarget.stat(path); }
  FsInfo linkStatus(const std::string& path) override { return mTarget.linkStatus(path); }
  FsInfo fileStatus(int fd) override { return mTarget.fileStatus(fd); }
  FsLink readLink(const std::string& path) override { return mTarget.readLink(path); }
  FsStatus makeLink(const std::string& target, const std::string& path) override {
    // The parameter target is the link's text and hides the method of that name; the call goes
    // through mTarget.
    return mTarget.makeLink(target, path);
  }
  FsStatus hardLink(const std::string& existing, const std::string& path) override {
    return mTarget.hardLink(existing, path);
  }
  // Stores into a writable mapping go straight to memory, so an override of write() does not see
  // them.
  FsMapping map(int fd, std::size_t size, bool writable) override {
    return mTarget.map(fd, size, writable);
  }
  // The caller's own mapping is passed on by reference, so changes the target makes to it reach
  // the caller.
  FsStatus unmap(FsMapping& mapping) override { return mTarget.unmap(mapping); }
  FsStatus syncDirectory(const std::string& path) override { return mTarget.syncDirectory(path); }
  FsStatus setPermissions(const std::string& path, unsigned mode) override {
    return mTarget.setPermissions(path, mode);
  }
  FsListing list(const std::string& path) override { return mTarget.list(path); }
  FsStatus access(const std::string& path, int bits) override { return mTarget.access(path, bits); }
  FsStatus lock(int fd, bool exclusive, bool wait) override {
    return mTarget.lock(fd, exclusive, wait);
  }
  FsStatus changeDirectory(const std::string& path) override {
    return mTarget.changeDirectory(path);
  }
  FsLink currentDirectory() override { return mTarget.currentDirectory(); }
  FsSpace freeSpace(const std::string& path) override { return mTarget.freeSpace(path); }
  FsStatus startWriteBack(int fd) override { return mTarget.startWriteBack(fd); }

 private:
  FileSystem& mTarget;
};

}  // namespace osx
