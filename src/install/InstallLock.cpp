/*
 * Takes and drops an exclusive lock through a file descriptor. acquire() opens the file and tries
 * the lock until it succeeds, fails otherwise than busy, or runs out of time. mFd is set only on
 * success, so held() and release() rest on it alone.
 */
#include "install/InstallLock.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "osx/FileSystem.h"

InstallLock::InstallLock(std::string path) : mPath(std::move(path)) {}

InstallLock::~InstallLock() { release(); }

InstallLock::Outcome InstallLock::acquire(std::chrono::milliseconds wait) {
  if (held()) return Outcome::Held;
  osx::FileSystem& fs = osx::FileSystem::current();
  osx::FsHandle handle = fs.open(mPath, osx::kFsWrite | osx::kFsCreate | osx::kFsNoFollow, 0644);
  if (!handle.ok()) return Outcome::Unavailable;
  mWaited = false;
  auto deadline = std::chrono::steady_clock::now() + wait;
  // A holder that is about to end (an updater restarting the launcher) lets
  // go within milliseconds: poll fast first, then every 100 ms.
  std::chrono::milliseconds pause(2);
  // The deadline is read only after a failed try, so a wait of zero still tries once. Pauses run
  // 2, 4, 8, 16, 32, 64, then 100 ms.
  while (true) {
    osx::FsStatus locked = fs.lock(handle.fd, true, false);
    if (locked.ok()) break;
    bool busy = locked.error == EWOULDBLOCK || locked.error == EAGAIN;
    mWaited = mWaited || busy;
    if (!busy || std::chrono::steady_clock::now() >= deadline) {
      // mFd is not set yet, so release() would never close this descriptor.
      fs.close(handle.fd);
      return busy ? Outcome::Busy : Outcome::Unavailable;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
  mFd = handle.fd;
  return Outcome::Held;
}

void InstallLock::release() {
  if (mFd < 0) return;
  osx::FileSystem::current().close(mFd);
  mFd = -1;
}
