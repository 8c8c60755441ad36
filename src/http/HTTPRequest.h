#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "http/HTTPRequestInternal.h"
#include "http/HTTPResponse.h"

// The system's blocking HTTP client. Construct it from an absolute http or
// https URL, optionally set the number of tries, the time-out, an output
// stream and a progress handler, call send() once, then read getResponse().
//
//   HTTPRequest request(url);
//   request.setNumberOfDownloadTries(3);
//   request.send();
//   if (request.getResponse().getStatus() == HTTPResponse::Finished) ...
//
// Failures never throw: they show in the response's status and code.
//
// Ownership: the request owns its response and its transport; the transport
// refers back to the request, so a request is neither copied nor moved.
//
// Threads: configure, send() and read the outcome on one thread. send()
// blocks that thread while the transport delivers data on threads of its
// own: the output stream is written and the progress handler called from
// those threads. abort() is the one operation meant for another thread
// while send() blocks.
class HTTPRequest {
 public:
  enum Verb : int32_t { GET = 0, POST = 1, PUT = 2, DELETE = 3 };
  using ProgressHandler = std::function<void(uint64_t received, uint64_t total)>;
  // Sees the status code and header fields of each attempt's final response
  // before any of its body; false refuses the response.
  using ResponseHandler = std::function<bool(int code, const HTTPResponse::HeaderFields& fields)>;

  // Method GET, content type "text/plain", empty body, no cookies, one try,
  // a time-out of 30000 milliseconds.
  explicit HTTPRequest(const std::string& url);
  ~HTTPRequest();
  HTTPRequest(const HTTPRequest&) = delete;
  HTTPRequest& operator=(const HTTPRequest&) = delete;

  // Settings made before send().
  void setNumberOfDownloadTries(int tries) { mNumberOfTries = tries; }
  int getNumberOfTries() const { return mNumberOfTries; }
  // The longest time an attempt may stay idle (no bytes moved, connecting
  // included) before it fails.
  void setTimeOut(unsigned int milliseconds);
  // Makes out the destination of the body instead of the response's own
  // body stream. out is borrowed and must stay open until send() returns.
  // At every attempt out is moved back to where it stood when send() began,
  // where the stream allows it (see HTTPResponse::rewindOutput).
  void setOutputStream(std::ostream& out);
  // Replaces the progress handler with a copy of handler. It is called on a
  // transport thread with the bytes received in the current attempt and the
  // announced length (-1 as unsigned when none is announced); it is not
  // called when the announced length is 0.
  void setOnProgress(const ProgressHandler& handler) { mOnProgress = handler; }

  // The longest body accepted, counted in decoded bytes as they reach the
  // output stream. A longer body stops the transfer at once: the response
  // ends Failed with getFailure() == HTTPResponse::BodyTooLarge, no further
  // attempt is made, and no more than bytes reach the stream. No limit by
  // default.
  void setMaxBodyBytes(uint64_t bytes) { mMaxBodyBytes = bytes; }
  uint64_t getMaxBodyBytes() const { return mMaxBodyBytes; }
  // The whole send(), every attempt and the pauses between them, ends
  // within this many milliseconds of its start: an attempt still running
  // then is cancelled and the response ends Failed with
  // HTTPResponse::DeadlineReached. 0 (the default) sets no deadline.
  void setDeadline(unsigned int milliseconds) { mDeadlineMs = milliseconds; }
  unsigned int getDeadline() const { return mDeadlineMs; }
  // A PEM file of certificate authorities trusted besides the system's
  // store (a staging server with its own CA). "" (the default): the
  // system's store alone.
  void setCaCertFile(const std::string& path) { mCaCertFile = path; }
  const std::string& getCaCertFile() const { return mCaCertFile; }
  // Sets a request header field (replacing an earlier value), for example
  // "Range" and "If-Range".
  void setHeader(const std::string& field, const std::string& value);
  const HTTPResponse::HeaderFields& getHeaders() const { return mHeaders; }

  // Replaces the response handler with a copy of handler. It is called on a
  // transport thread when an attempt's final response header has arrived,
  // before any byte of its body reaches the output stream. When it answers
  // false the attempt stops at once, writes nothing, and ends Failed with
  // HTTPResponse::ResponseRefused; no further attempt is made (the caller
  // decides what to send instead).
  void setOnResponse(const ResponseHandler& handler) { mOnResponse = handler; }

  // The product sends only GETs with an empty body and no cookies; these
  // setters exist for other uses of the client.
  void setRequestMethod(Verb method) { mRequestMethod = method; }
  void setRequestBody(const std::string& body) { mRequestBody = body; }
  void setRequestContentType(const std::string& type) { mContentType = type; }
  void setCookie(const std::string& name, const std::string& value) { mCookies[name] = value; }

  // Makes up to getNumberOfTries() attempts and returns when the transfer
  // has ended: finished (any HTTP code), aborted, or failed after all tries.
  // A tries value of 0 or less makes no attempt and leaves InProgress.
  void send();
  // Stops a send() in progress on another thread: send() returns promptly
  // with status Aborted and makes no further attempt. Before send() or after
  // it has returned, abort() does nothing.
  //
  // Failed attempts follow each other at once, except that none starts
  // past the deadline. HTTP answers of any status end the loop as Finished
  // (the caller decides whether a 503 is worth another send()).
  void abort();

  const HTTPResponse& getResponse() const { return mResponse; }
  HTTPResponse& getResponseModify() { return mResponse; }

  // Operations for the transport.
  void setResponse(int code) { mResponse.setResponseCode(code); }
  void setResponseStatus(HTTPResponse::Status status) { mResponse.setStatus(status); }
  void addDownloadTry() { mResponse.addDownloadTry(); }
  // Calls the progress handler with the two values when one is set.
  void onProgressCallback(uint64_t received, uint64_t total);
  // Asks the response handler; true when none is set.
  bool onResponseCallback(int code, const HTTPResponse::HeaderFields& fields) {
    return !mOnResponse || mOnResponse(code, fields);
  }

  const std::string& getURL() const { return mURL; }
  const std::string& getRequestBody() const { return mRequestBody; }
  const std::string& getRequestContentType() const { return mContentType; }
  Verb getRequestMethod() const { return mRequestMethod; }
  // "GET", "POST", "PUT" or "DELETE"; "None" for any other value.
  std::string getVerbAsString() const;
  // The cookies in name order as "a=1; b=2;", "" when there are none.
  std::string getCookieDataAsString() const;

  // The owned transport as its concrete type T, without a run-time check.
  template <class T>
  T& castRequestAs() {
    return static_cast<T&>(*mInternal);
  }

 private:
  std::string mURL;
  std::string mRequestBody;
  std::string mContentType;
  Verb mRequestMethod;
  HTTPResponse mResponse;
  std::unique_ptr<HTTPRequestInternal> mInternal;
  std::map<std::string, std::string> mCookies;
  ProgressHandler mOnProgress;
  ResponseHandler mOnResponse;
  int32_t mNumberOfTries;
  uint64_t mMaxBodyBytes = UINT64_MAX;
  unsigned int mDeadlineMs = 0;
  std::string mCaCertFile;
  HTTPResponse::HeaderFields mHeaders;
};
