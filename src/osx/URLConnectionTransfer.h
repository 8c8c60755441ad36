#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>

#include "osx/URLConnectionDelegate.h"
#include "osx/URLRequest.h"
#include "osx/URLResponseHeaders.h"
#include "sync/Mutex.h"

struct curl_slist;

namespace osx {

struct CurlLibrary;

class URLConnection;

// The libcurl transfer behind one URLConnection (see there for what it does).
// libcurl is the current CurlLibrary when the transfer is made (loaded then,
// on the first transfer of the process); when it cannot be loaded, run()
// delivers connectionDidFailWithError with URLErrorUnknown and a description
// beginning "libcurl could not be loaded: ".
// run() performs it on the calling thread, which is a thread of the
// connection's delegate queue, and delivers the delegate messages from
// there. cancel() and waitUntilStopped() may be called from any thread.
//
// Every message is delivered while holding the gate, which cancel() also
// takes, so once cancel() has returned no message is in progress or still to
// come. The delegate and the owning connection are reached only through the
// gate (the compiler's thread-safety analysis checks it). The gate is
// recursive because a delegate may cancel its connection from within a
// message.
class URLConnectionTransfer {
 public:
  // Below this rate, sustained over a whole idle time-out once the server has
  // begun to answer, a transfer counts as stalled and fails with
  // URLErrorTimedOut.
  static constexpr uint64_t kFloorBytesPerSecond = 1024;

  URLConnectionTransfer(const URLRequest& request, URLConnectionDelegate& delegate,
                        URLConnection& owner);
  ~URLConnectionTransfer();
  URLConnectionTransfer(const URLConnectionTransfer&) = delete;
  URLConnectionTransfer& operator=(const URLConnectionTransfer&) = delete;

  // Performs the transfer once; does nothing when already cancelled.
  void run() EXCLUDES(mStateMutex);
  void cancel();
  // Blocks until a run() in progress has returned. Returns at once when
  // run() has not begun, or when called from run()'s own thread.
  void waitUntilStopped() EXCLUDES(mStateMutex);

  // libcurl callbacks, on run()'s thread.
  size_t onBody(const char* bytes, size_t length);
  size_t onHeader(const char* bytes, size_t length);
  // Bytes moved so far in both directions; a change counts as activity.
  void onMoved(int64_t bytes);

 private:
  using Clock = std::chrono::steady_clock;

  bool beginRun() EXCLUDES(mStateMutex);
  void endRun() EXCLUDES(mStateMutex);
  bool configure(curl_slist*& headers);
  void setCallbacks();
  void trustExtraAuthorities();
  void setMethodAndBody();
  int perform();
  int drive();
  int finishedResult();
  void onActivity();
  bool idleTooLong() const;
  bool belowFloor();
  int pollTimeoutMs() const;
  bool deliverResponse();
  void deliverEnd(int curlCode);
  URLError errorFor(int curlCode) const;
  void failWith(int code, const std::string& description);

  bool deliverResponseMessage(const URLResponse& response);
  bool deliverDataMessage(const char* bytes, size_t length);
  void deliverFinishedMessage();
  void deliverFailedMessage(const URLError& error);

  // The current library when the transfer was made (see CurlLibrary);
  // when it could not be loaded the handles are null and run() fails.
  const CurlLibrary& mCurl;
  URLRequest mRequest;
  void* mEasy = nullptr;   // CURL*
  void* mMulti = nullptr;  // CURLM*
  char mErrorText[256] = {};
  Clock::duration mIdleLimit;
  Clock::time_point mLastActivity;
  int64_t mBytesMoved = 0;
  // The floor's current window: opened by the first byte received.
  bool mWindowOpen = false;
  Clock::time_point mWindowStart;
  int64_t mWindowBytes = 0;
  URLResponseHeaders mHeaders;
  uint64_t mBodyBytes = 0;
  bool mResponseDelivered = false;
  bool mHeaderEnded = false;  // the last header line ended a block
  bool mResponseRefused = false;
  // A failure this transfer decided itself (a refused status line, a body
  // too long, a stall); it takes the place of libcurl's result.
  std::optional<URLError> mOwnError;

  fw::RecursiveMutex mGate;
  URLConnectionDelegate* const mDelegate PT_GUARDED_BY(mGate);
  URLConnection* const mOwner PT_GUARDED_BY(mGate);
  // Set under the gate; read without it by the transfer loop.
  std::atomic<bool> mCancelled{false};

  fw::Mutex mStateMutex;
  fw::CondVar mStopped;
  bool mRunning GUARDED_BY(mStateMutex) = false;
  bool mRan GUARDED_BY(mStateMutex) = false;
  std::thread::id mRunThread GUARDED_BY(mStateMutex);
};

}  // namespace osx
