#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "osx/URLConnectionDelegate.h"
#include "osx/URLRequest.h"

struct curl_slist;

namespace osx {

class URLConnection;

// The libcurl transfer behind one URLConnection (see there for what it does).
// run() performs it on the calling thread, which is a thread of the
// connection's delegate queue, and delivers the delegate messages from
// there. cancel() and waitUntilStopped() may be called from any thread.
//
// Every message is delivered while holding a gate that cancel() also takes,
// so once cancel() has returned no message is in progress or still to come.
// The delegate and the owning connection are only touched through that gate.
class URLConnectionTransfer {
 public:
  URLConnectionTransfer(const URLRequest& request, URLConnectionDelegate& delegate,
                        URLConnection& owner);
  ~URLConnectionTransfer();
  URLConnectionTransfer(const URLConnectionTransfer&) = delete;
  URLConnectionTransfer& operator=(const URLConnectionTransfer&) = delete;

  // Performs the transfer once; does nothing when already cancelled.
  void run();
  void cancel();
  // Blocks until a run() in progress has returned. Returns at once when
  // run() has not begun, or when called from run()'s own thread.
  void waitUntilStopped();

  // libcurl callbacks.
  size_t onBody(const char* bytes, size_t length);
  void onActivity();
  // Bytes moved so far in both directions; a change counts as activity.
  void onMoved(int64_t bytes);

 private:
  bool beginRun();
  void endRun();
  bool configure(curl_slist*& headers);
  void setCallbacks();
  void setMethodAndBody();
  int perform();
  int drive();
  int finishedResult();
  bool idleTooLong() const;
  int pollTimeoutMs() const;
  void deliverResponse();
  void deliverEnd(int curlCode);
  template <class F>
  bool deliver(F&& message);

  URLRequest mRequest;
  URLConnectionDelegate& mDelegate;
  URLConnection& mOwner;
  void* mEasy;   // CURL*
  void* mMulti;  // CURLM*
  std::chrono::steady_clock::duration mIdleLimit;
  std::chrono::steady_clock::time_point mLastActivity;
  int64_t mBytesMoved = 0;
  bool mResponseDelivered = false;

  std::recursive_mutex mGate;
  std::atomic<bool> mCancelled{false};

  std::mutex mStateMutex;
  std::condition_variable mStopped;
  bool mRunning = false;
  bool mRan = false;
  std::thread::id mRunThread;
};

}  // namespace osx
