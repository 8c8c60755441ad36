#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "http/HTTPResponse.h"
#include "osx/URLConnection.h"
#include "osx/URLConnectionDelegate.h"
#include "osx/URLRequest.h"
#include "sync/Mutex.h"

class HTTPRequestInternalOSX;

// The connection delegate of HTTPRequestInternalOSX: holds the platform
// request and the connection of the attempt in flight, runs the attempt
// loop, and turns the connection's messages into the request's status, code,
// failure, headers, body and progress. Its operations are named after the
// platform's delegate messages.
//
// Owned by its transport and never outlives it. send() and setTimeout() run
// on the request's thread, the connection messages on the attempt's queue
// thread, abort() on any thread. The end of an attempt is recorded under the
// transport's lock (mLock, the transport's mutex) and then signalled, so an
// end that happens before send() starts waiting still ends the wait. The
// members the messages fill in while an attempt runs (code, sizes, headers,
// failure) belong to the queue thread from the attempt's start to its end
// and to the request's thread otherwise; the connection's start and its
// destruction order the two.
class IOSHttpRequestGlue : public osx::URLConnectionDelegate {
 public:
  // Builds the platform request: no local cache, 10 seconds time-out, and
  // the header values "utf-8" for "Charset" and "Fernwatch/OSX" for
  // "User-Agent".
  IOSHttpRequestGlue(HTTPRequestInternalOSX& parent, const std::string& url);
  ~IOSHttpRequestGlue() override;

  osx::URLRequest& urlRequest() { return mRequest; }
  // The platform request's time-out interval: milliseconds / 1000 seconds.
  void setTimeout(unsigned int milliseconds);
  // Runs up to the request's number of tries attempts; a Failed attempt
  // leads to the next, Finished or Aborted ends the loop, and so does a
  // body over the limit or the request's deadline.
  void send() EXCLUDES(mLock);
  // Ends the attempt in flight with status Aborted and cancels its
  // connection; between two attempts of a send() it makes send() stop
  // before the next one. Outside send() it does nothing.
  void abort() EXCLUDES(mLock);

  void connectionDidReceiveResponse(osx::URLConnection& connection,
                                    const osx::URLResponse& response) override;
  void connectionDidReceiveData(osx::URLConnection& connection, const char* bytes,
                                size_t length) override;
  void connectionDidFinishLoading(osx::URLConnection& connection) override EXCLUDES(mLock);
  void connectionDidFailWithError(osx::URLConnection& connection,
                                  const osx::URLError& error) override EXCLUDES(mLock);

 private:
  using Clock = std::chrono::steady_clock;

  bool attempt() EXCLUDES(mLock);
  bool startAttempt(const std::shared_ptr<osx::URLConnection>& connection) EXCLUDES(mLock);
  bool waitForEnd() EXCLUDES(mLock);
  bool passedDeadline() REQUIRES(mLock);
  void endAtDeadline() REQUIRES(mLock);
  std::shared_ptr<osx::URLConnection> takeConnection() EXCLUDES(mLock);
  void endAttempt(int status) EXCLUDES(mLock);
  void setSending(bool sending) EXCLUDES(mLock);
  void noteFailure(const osx::URLError& error);

  osx::URLRequest mRequest;
  HTTPRequestInternalOSX* mParentRequest;
  fw::Mutex& mLock;
  fw::CondVar& mCondition;

  // The attempt's, see the class comment.
  int32_t mStatusCode = 0;
  int64_t mTotalReadBytes = 0;
  int64_t mResponseSize = 0;
  HTTPResponse::HeaderFields mHeaders;
  HTTPResponse::Failure mFailure = HTTPResponse::NoFailure;
  std::string mFailureDetail;
  std::optional<Clock::time_point> mDeadline;

  std::shared_ptr<osx::URLConnection> mRestConnection GUARDED_BY(mLock);
  bool mAttemptEnded GUARDED_BY(mLock) = false;
  bool mEndedAtDeadline GUARDED_BY(mLock) = false;
  bool mSending GUARDED_BY(mLock) = false;
  bool mAbortRequested GUARDED_BY(mLock) = false;
};
