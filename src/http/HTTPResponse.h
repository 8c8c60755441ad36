#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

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

  // Code -100 (no code received), status NotStarted, empty body, the own
  // body stream as output stream, no download tries.
  HTTPResponse();
  HTTPResponse(const HTTPResponse&) = delete;
  HTTPResponse& operator=(const HTTPResponse&) = delete;

  // The HTTP status code of the finished transfer; -100 while none arrived.
  int getResponseCode() const { return mResponseCode.load(); }
  void setResponseCode(int code) { mResponseCode.store(code); }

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
  std::atomic<Status> mStatus{NotStarted};
  std::stringstream mBody;
  std::ostream* mOutputStream;
  std::atomic<int> mDownloadTries{0};
  std::streampos mOutputStart{-1};
};
