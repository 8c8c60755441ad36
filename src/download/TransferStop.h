#pragma once

#include <atomic>
#include <thread>

#include "sync/Mutex.h"

class HTTPRequest;

namespace download {

// Stops a request's transfer from the transport's own thread (a writer of
// its body that found the disk full, a progress report that found the
// download too slow to wait for): the request's abort runs on a thread
// of its own, since an abort may release the connection, which must not
// end on the thread it runs. The request is borrowed and must outlive this
// object, whose destructor waits for that thread. stop() may be called
// from any thread; the first call counts. Never throws: when no thread can
// be had, the transfer is left to end by itself.
class TransferStop {
 public:
  explicit TransferStop(HTTPRequest& request);
  ~TransferStop();
  TransferStop(const TransferStop&) = delete;
  TransferStop& operator=(const TransferStop&) = delete;

  void stop();

 private:
  HTTPRequest& mRequest;
  std::atomic<bool> mStopped{false};
  // Set by stop() on the transport's thread while the abort it starts may
  // already have ended the transfer and released the destructor's thread.
  fw::Mutex mLock;
  std::thread mThread GUARDED_BY(mLock);
};

}  // namespace download
