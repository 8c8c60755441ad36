#pragma once

#include <chrono>
#include <string>

// The lock that lets one process at a time change an installation: an
// exclusive flock on a file in the data folder (installpaths::lock), held
// from acquire() until release() or destruction, and released by the system
// when the process ends however it ends. Used on one thread; not copyable.
class InstallLock {
 public:
  explicit InstallLock(std::string path);
  ~InstallLock();
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

  enum class Outcome { Held, Busy, Unavailable };
  // Takes the lock, trying again until wait has passed. Busy when another
  // process holds it all that time; Unavailable when the file cannot be
  // opened or locked for another reason (a start must not fail for that).
  Outcome acquire(std::chrono::milliseconds wait);
  void release();
  bool held() const { return mFd >= 0; }
  // The last acquire found the lock taken at its first try: another process
  // held it, and when the lock is held now, that one has let go meanwhile.
  bool waited() const { return mWaited; }

 private:
  std::string mPath;
  int mFd = -1;
  bool mWaited = false;
};
