#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace osx {

// Stand-in for an XPC service of the application: a helper process of this
// program, reached through one connection (a pair of connected stream
// sockets). The helper does its work in a process of its own, so that what
// it loads and runs holds no lock of this one.
//
// The helper is a copy of this process made at the moment of launch() (a
// fork without a new executable, which saves the helper loading this
// program's libraries a second time): it runs the service's function and
// ends, and nothing of what this process does later reaches it. That is
// sound only while this process has no other thread and has loaded nothing
// that keeps state a copy cannot use; launch() is made for the first lines
// of main. (A macOS service of the bundle would be started by launchd as a
// program of its own.)
//
// Ownership: the object owns this side's end of the connection and the
// helper's process; the destructor closes the connection (the helper sees
// its end) and reaps the helper on a background thread, so that no zombie
// is left behind.
//
// Threads: launch() is called before this process has any other thread.
// The connection is used by one thread at a time.
class XPCService {
 public:
  // Starts the helper: it gets its standard streams on /dev/null, no
  // descriptor of this process but its end of the connection, and
  // environment (NAME=value texts) set; then it runs service with its end of
  // the connection and ends with the status that gives, without running this
  // program's exit handlers. Null when it cannot be started.
  static std::unique_ptr<XPCService> launch(int (*service)(int connection),
                                            const std::vector<std::string>& environment);

  ~XPCService();
  XPCService(const XPCService&) = delete;
  XPCService& operator=(const XPCService&) = delete;

  int connection() const { return mConnection; }
  pid_t processIdentifier() const { return mPid; }

 private:
  XPCService(pid_t pid, int connection) : mPid(pid), mConnection(connection) {}
  pid_t mPid;
  int mConnection;
};

// Reads a connection in lines and counted pieces, every read bounded by a
// deadline. Borrows the descriptor.
class XPCConnectionReader {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  explicit XPCConnectionReader(int connection) : mConnection(connection) {}
  // The next line without its '\n'; false when the connection ended, failed
  // or the deadline passed first, or when no '\n' came within limit bytes.
  bool readLine(std::string& line, std::size_t limit, Deadline deadline);
  // Exactly count bytes, appended to out; false as for readLine.
  bool readExactly(std::size_t count, std::string& out, Deadline deadline);

 private:
  bool fill(Deadline deadline);
  int mConnection;
  std::string mBuffered;
};

// Writes all of bytes; false when the connection failed or its other end is
// gone (never a signal).
bool sendOnConnection(int connection, const std::string& bytes);

// Blocks until the other end of the connection closes or sends more, or
// timeout passes; true for the first two.
bool waitForConnectionEvent(int connection, std::chrono::milliseconds timeout);

// Ends the process at once with status, without running exit handlers or
// destructors (other threads may still be working).
[[noreturn]] void exitImmediately(int status);

}  // namespace osx
