#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "osx/URLConnection.h"
#include "osx/URLConnectionDelegate.h"
#include "osx/URLRequest.h"

class HTTPRequestInternalOSX;

// The connection delegate of HTTPRequestInternalOSX: holds the platform
// request and the connection of the attempt in flight, runs the attempt
// loop, and turns the connection's messages into the request's status, code,
// body and progress. Its operations are named after the platform's delegate
// messages.
//
// Owned by its transport and never outlives it. send() and setTimeout() run
// on the request's thread, the connection messages on the attempt's queue
// thread, abort() on any thread. The end of an attempt is recorded under the
// transport's lock and then signalled, so an end that happens before
// send() starts waiting still ends the wait.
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
  // leads to the next, Finished or Aborted ends the loop.
  void send();
  // Ends the attempt in flight with status Aborted and cancels its
  // connection; between two attempts of a send() it makes send() stop
  // before the next one. Outside send() it does nothing.
  void abort();

  void connectionDidReceiveResponse(osx::URLConnection& connection,
                                    const osx::URLResponse& response) override;
  void connectionDidReceiveData(osx::URLConnection& connection, const char* bytes,
                                size_t length) override;
  void connectionDidFinishLoading(osx::URLConnection& connection) override;
  void connectionDidFailWithError(osx::URLConnection& connection,
                                  const osx::URLError& error) override;

 private:
  bool attempt();
  bool startAttempt(const std::shared_ptr<osx::URLConnection>& connection);
  void waitForEnd();
  std::shared_ptr<osx::URLConnection> takeConnection();
  void endAttempt(int status);
  void setSending(bool sending);

  osx::URLRequest mRequest;
  std::shared_ptr<osx::URLConnection> mRestConnection;
  int32_t mStatusCode = 0;
  int64_t mTotalReadBytes = 0;
  HTTPRequestInternalOSX* mParentRequest;
  int64_t mResponseSize = 0;

  // Guarded by the transport's lock.
  bool mAttemptEnded = false;
  bool mSending = false;
  bool mAbortRequested = false;
};
