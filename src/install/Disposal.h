#pragma once

#include <string>
#include <thread>
#include <vector>

// Removes files whose contents are no longer needed (a download that has
// been unpacked and checked) without making the caller wait for their space
// to be given back: dispose() opens the file, unlinks it (the name is gone
// at once, so the place can be reused straight away) and hands the open
// descriptor to a thread of its own, whose close lets the system free the
// blocks, the slow part for a file of many megabytes. A process killed
// before that close leaves nothing behind: the system closes the descriptor.
//
// Threads: dispose() and the destructor are called by one thread; each
// worker touches only the descriptor it was given. The destructor waits
// for every worker (when no thread can be started, dispose() closes the
// descriptor itself). Failures are answers: dispose() answers false when the
// path is no plain file it can open and unlink, and then removes nothing
// (the caller removes it the ordinary way). File services go through
// osx::FileSystem::current() as it is when dispose() is called; a worker
// closes through that same file system, which must therefore outlive the
// Disposal's wait() or destructor.
class Disposal {
 public:
  Disposal() = default;
  ~Disposal();

  Disposal(const Disposal&) = delete;
  Disposal& operator=(const Disposal&) = delete;

  bool dispose(const std::string& path);
  // Waits until the space of every file disposed of so far is released.
  void wait();

 private:
  std::vector<std::thread> mWorkers;
};
