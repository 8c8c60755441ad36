#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "http/HTTPRequestInternal.h"

class HTTPRequest;
class IOSHttpRequestGlue;

// The transport of this build: sends an HTTPRequest over the platform's URL
// connection (through IOSHttpRequestGlue, which receives the connection's
// messages) and blocks the caller of send() until the transfer has ended.
//
// Owned by its HTTPRequest and never outlives it; it reads the request's
// URL once, at construction, and its headers, method and body at every
// send(). It holds the lock and the condition on which send() waits for the
// end of each attempt; the glue's callbacks record that end under the lock.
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
  void send();
  void abort();
  void setTimeOut(unsigned int milliseconds);

  // For the glue.
  HTTPRequest& request() { return mRequest; }
  std::mutex& mutex() { return mMutex; }
  std::condition_variable& condition() { return mCondition; }

 private:
  void prepareRequest();

  std::mutex mMutex;
  std::condition_variable mCondition;
  HTTPRequest& mRequest;
  uint32_t mTimeout;
  std::unique_ptr<IOSHttpRequestGlue> mGlue;
};
