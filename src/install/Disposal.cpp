/*
 * Unlinks a file while holding it open and leaves the final close to a worker thread, which wait()
 * joins.
 */
#include "install/Disposal.h"

#include <system_error>

#include "osx/FileSystem.h"

Disposal::~Disposal() { wait(); }

bool Disposal::dispose(const std::string& path) {
  osx::FileSystem& files = osx::FileSystem::current();
  osx::FsInfo info = files.linkStatus(path);
  if (!info.ok() || info.type != osx::FsInfo::Regular) return false;
  osx::FsHandle handle = files.open(path, osx::kFsRead | osx::kFsNoFollow, 0);
  if (!handle.ok()) return false;
  if (!files.unlink(path).ok()) {
    files.close(handle.fd);
    return false;
  }
  int fd = handle.fd;
  try {
    mWorkers.emplace_back([&files, fd] { files.close(fd); });
  } catch (const std::system_error&) {
    files.close(fd);  // no thread to be had: the caller waits instead
  }
  return true;
}

void Disposal::wait() {
  for (std::thread& worker : mWorkers) worker.join();
  // Joined threads are dropped, since the destructor calls wait() again and a thread can be joined
  // only once.
  mWorkers.clear();
}
