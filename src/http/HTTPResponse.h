#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The outcome of one HTTPRequest: the state of the transfer, the HTTP status
// code and the stream that received the body.
//
// The response is owned by its HTTPRequest and lives exactly as long as it.
// By default the body collects in the response's own in-memory stream
// (getBody()); setOutputStream() points it at a caller's stream instead,
// which the response borrows and never owns: the caller keeps it open until
// send() has returned.
//
// Threads: while send() runs, the transport writes the status, the code and
// the output stream from its callback threads. Status, code and tries may be
// read from any thread at any time; the body and the output stream belong to
// the transport until send() returns.
class HTTPResponse {
 public:
  enum Status {
    NotStarted = 0,  // not sent yet
    InProgress = 1,  // handed to the transport
    Finished = 2,    // the server answered; the code holds its HTTP status
    Aborted = 3,     // stopped by the caller or cancelled by the platform
    Failed = 4,      // no complete answer (time-out or connection error)
  };

  // Why a transfer ended with status Failed (NoFailure otherwise). A body
  // longer than HTTPRequest::setMaxBodyBytes allows is BodyTooLarge; the
  // whole send() running past HTTPRequest::setDeadline is DeadlineReached;
  // an answer the caller's response handler refused is ResponseRefused; none
  // of the three is retried.
  enum Failure {
    NoFailure = 0,
    NameNotFound,          // the host name did not resolve
    ConnectionRefused,     // no connection to the host could be made
    TimedOut,              // idle for the time-out, or moving below the floor
    CertificateUntrusted,  // the server's TLS certificate is not trusted
    SecureConnectionFailed,
    InsecureRedirect,    // an https address redirected to another scheme
    UnsupportedAddress,  // not an http or https address
    ConnectionLost,      // the connection broke before the body was complete
    BadResponse,         // not a valid HTTP answer (status line, encoding)
    BodyTooLarge,
    DeadlineReached,
    ResponseRefused,  // the caller's response handler refused the answer
    OtherFailure,
  };
  using HeaderFields = std::vector<std::pair<std::string, std::string>>;

  // Code -100 (no code received), status NotStarted, empty body, the own
  // body stream as output stream, no download tries.
  HTTPResponse();
  HTTPResponse(const HTTPResponse&) = delete;
  HTTPResponse& operator=(const HTTPResponse&) = delete;

  // The HTTP status code of the finished transfer; -100 while none arrived.
  int getResponseCode() const { return mResponseCode.load(); }
  void setResponseCode(int code) { mResponseCode.store(code); }

  // The status code of the last response header received, also when its
  // body was then cut and the transfer failed; -100 while none arrived.
  int getReceivedCode() const { return mReceivedCode.load(); }
  void setReceivedCode(int code) { mReceivedCode.store(code); }

  Status getStatus() const { return mStatus.load(); }
  void setStatus(Status status) { mStatus.store(status); }

  // A copy of everything in the response's own body stream. After
  // setOutputStream() this is what the body stream held before (normally
  // nothing), since the data goes to the caller's stream.
  std::string getBody() const { return mBody.str(); }

  // The stream the received bytes are written to: the own body stream, or
  // the caller's stream given to setOutputStream().
  std::ostream& getOutputStream() { return *mOutputStream; }
  void setOutputStream(std::ostream& out) { mOutputStream = &out; }

  // Why the last attempt failed, and the platform's own explanation of it
  // (for example why a certificate was not trusted; may be ""). Written by
  // the transport when an attempt fails; read after send() has returned.
  Failure getFailure() const { return mFailure.load(); }
  const std::string& getFailureDetail() const { return mFailureDetail; }
  void setFailure(Failure failure, const std::string& detail) {
    mFailure.store(failure);
    mFailureDetail = detail;
  }
  // A short text for people and logs naming what went wrong: "" for a
  // finished transfer with a code below 400, "HTTP 404 Not Found" (see
  // httpStatusText), "aborted",
  // "connection refused", "host name not resolved", "timed out", "TLS certificate not
  // trusted: <reason>", ... Read after send() has returned.
  std::string describeProblem() const;
  // The text of a failure kind alone ("connection refused").
  static std::string failureName(Failure failure);

  // The header fields of the final response of the last attempt that got
  // one (also when its body was then cut), in the order received; read
  // after send() has returned.
  const HeaderFields& getHeaders() const { return mHeaders; }
  void setHeaders(const HeaderFields& headers) { mHeaders = headers; }
  // The first value of the field (names compare without regard to case);
  // "" when absent.
  std::string getHeader(const std::string& field) const;

  // Number of attempts the transport has started.
  int getDownloadTries() const { return mDownloadTries.load(); }
  void addDownloadTry() { ++mDownloadTries; }

  // Called by the transport when send() begins: remembers where the output
  // stream stands, so that every attempt can start from there.
  void markOutputStart();
  // Called by the transport before each attempt: empties the own body
  // stream, and moves a caller's stream back to the position remembered by
  // markOutputStart(), so that data of a failed attempt never stays in front
  // of the next attempt's data. A caller's stream that cannot be positioned
  // (tellp() answered -1) is left as it is. A rewound stream is not
  // shortened: bytes beyond what the next attempt writes stay in it.
  void rewindOutput();

 private:
  std::atomic<int> mResponseCode{-100};
  std::atomic<int> mReceivedCode{-100};
  std::atomic<Status> mStatus{NotStarted};
  std::stringstream mBody;
  std::ostream* mOutputStream;
  std::atomic<int> mDownloadTries{0};
  std::atomic<Failure> mFailure{NoFailure};
  std::string mFailureDetail;
  HeaderFields mHeaders;
  std::streampos mOutputStart{-1};
};
