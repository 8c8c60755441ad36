#pragma once

#include <cstdint>
#include <memory>

#include "http/HTTPRequestInternal.h"
#include "sync/Mutex.h"

class HTTPRequest;
class IOSHttpRequestGlue;

// The transport of this build: sends an HTTPRequest over the platform's URL
// connection (through IOSHttpRequestGlue, which receives the connection's
// messages) and blocks the caller of send() until the transfer has ended.
//
// Owned by its HTTPRequest and never outlives it; it reads the request's
// URL once, at construction, and its headers, method, body, body limit,
// deadline and CA file at every send(). It holds the lock and the condition
// on which send() waits for the end of each attempt; the glue's callbacks
// record that end under the lock (the glue states which of its members the
// lock guards).
//
// Threads: construction, send() and setTimeOut() on the request's thread;
// abort() from any thread.
class HTTPRequestInternalOSX : public HTTPRequestInternal {
 public:
  // A time-out of 30000 milliseconds.
  explicit HTTPRequestInternalOSX(HTTPRequest& request);
  ~HTTPRequestInternalOSX() override;

  // Sets status InProgress, puts the request's headers, method and body on
  // the platform request and runs the attempts; returns when they ended.
  void send() EXCLUDES(mMutex);
  void abort() EXCLUDES(mMutex);
  void setTimeOut(unsigned int milliseconds);

  // For the glue.
  HTTPRequest& request() { return mRequest; }
  fw::Mutex& mutex() RETURN_CAPABILITY(mMutex) { return mMutex; }
  fw::CondVar& condition() { return mCondition; }

 private:
  void prepareRequest();

  fw::Mutex mMutex;
  fw::CondVar mCondition;
  HTTPRequest& mRequest;
  uint32_t mTimeout;
  std::unique_ptr<IOSHttpRequestGlue> mGlue;
};
