#include "http/IOSHttpRequestGlue.h"

#include "http/HTTPRequest.h"
#include "http/HTTPRequestInternalOSX.h"
#include "http/HTTPStatus.h"
#include "osx/OperationQueue.h"

namespace {

// The failure kind of a platform error, and whether the platform's text
// adds to the kind's own name.
struct FailureOf {
  HTTPResponse::Failure failure;
  bool withDetail;
};

FailureOf classify(int code) {
  switch (code) {
    case osx::URLErrorCannotFindHost:
      return {HTTPResponse::NameNotFound, false};
    case osx::URLErrorCannotConnectToHost:
      return {HTTPResponse::ConnectionRefused, false};
    case osx::URLErrorTimedOut:
      return {HTTPResponse::TimedOut, true};
    case osx::URLErrorServerCertificateUntrusted:
      return {HTTPResponse::CertificateUntrusted, true};
    case osx::URLErrorSecureConnectionFailed:
    case osx::URLErrorClientCertificateRejected:
      return {HTTPResponse::SecureConnectionFailed, true};
    case osx::URLErrorAppTransportSecurityRequiresSecureConnection:
      return {HTTPResponse::InsecureRedirect, false};
    case osx::URLErrorUnsupportedURL:
    case osx::URLErrorBadURL:
      return {HTTPResponse::UnsupportedAddress, true};
    case osx::URLErrorNetworkConnectionLost:
      return {HTTPResponse::ConnectionLost, false};
    case osx::URLErrorBadServerResponse:
    case osx::URLErrorCannotDecodeContentData:
      return {HTTPResponse::BadResponse, true};
    case osx::URLErrorDataLengthExceedsMaximum:
      return {HTTPResponse::BodyTooLarge, true};
    default:
      return {HTTPResponse::OtherFailure, true};
  }
}

}  // namespace

IOSHttpRequestGlue::IOSHttpRequestGlue(HTTPRequestInternalOSX& parent, const std::string& url)
    : mRequest(url, osx::URLRequest::ReloadIgnoringLocalCacheData, 10.0),
      mParentRequest(&parent),
      mLock(parent.mutex()),
      mCondition(parent.condition()) {
  mRequest.addValue("utf-8", "Charset");
  mRequest.addValue("Fernwatch/OSX", "User-Agent");
}

IOSHttpRequestGlue::~IOSHttpRequestGlue() = default;

void IOSHttpRequestGlue::setTimeout(unsigned int milliseconds) {
  // The division keeps fractions: 1500 ms becomes 1.5 s, where an integer division would give 1.
  float seconds = static_cast<float>(milliseconds) / 1000.0f;
  mRequest.setTimeoutInterval(static_cast<double>(seconds));
}

void IOSHttpRequestGlue::send() {
  HTTPRequest& request = mParentRequest->request();
  // The deadline of an earlier send() must not carry over. The new one is set once, outside the
  // loop, so it spans all tries together.
  mDeadline.reset();
  if (request.getDeadline() > 0) {
    mDeadline = Clock::now() + std::chrono::milliseconds(request.getDeadline());
  }
  // Has to precede the first attempt, because abort() does nothing while mSending is false.
  setSending(true);
  request.getResponseModify().markOutputStart();
  request.getResponseModify().setFailure(HTTPResponse::NoFailure, "");
  for (int i = 0; i < request.getNumberOfTries(); ++i) {
    if (!attempt()) break;
  }
  setSending(false);
}

void IOSHttpRequestGlue::setSending(bool sending) {
  fw::MutexLock lock(mLock);
  mSending = sending;
  // Cleared at both ends of a send(), so that an abort meant for one send() cannot stop the next.
  mAbortRequested = false;
}

// One attempt; true when it failed and another may follow.
bool IOSHttpRequestGlue::attempt() {
  HTTPRequest& request = mParentRequest->request();
  auto connection = std::make_shared<osx::URLConnection>(mRequest, *this);
  auto queue = std::make_shared<osx::OperationQueue>();
  connection->setDelegateQueue(queue);
  if (!startAttempt(connection)) return false;
  request.getResponseModify().rewindOutput();
  mTotalReadBytes = 0;
  mResponseSize = 0;
  mStatusCode = 0;
  mHeaders.clear();
  mFailure = HTTPResponse::NoFailure;
  mFailureDetail.clear();
  request.addDownloadTry();
  connection->start();
  bool inTime = waitForEnd();
  takeConnection().reset();
  connection.reset();  // waits until the transfer has stopped: no message follows
  fw::MutexLock lock(mLock);
  HTTPResponse::Failure failure = request.getResponse().getFailure();
  bool final = failure == HTTPResponse::BodyTooLarge || failure == HTTPResponse::DeadlineReached ||
               failure == HTTPResponse::ResponseRefused;
  return inTime && !final && request.getResponse().getStatus() == HTTPResponse::Failed &&
         !mAbortRequested;
}

// Publishes the attempt's connection, unless an abort came in between
// attempts, which ends the send() with status Aborted, or the deadline has
// passed.
bool IOSHttpRequestGlue::startAttempt(const std::shared_ptr<osx::URLConnection>& connection) {
  // Checking for an abort and publishing the connection happen under one lock: an abort() comes
  // either before, and is seen here, or after, and finds a connection to cancel.
  fw::MutexLock lock(mLock);
  if (mAbortRequested) {
    mParentRequest->request().setResponseStatus(HTTPResponse::Aborted);
    return false;
  }
  if (passedDeadline()) {
    endAtDeadline();
    return false;
  }
  // Both flags still describe the previous attempt. Left true, the first would end the new wait at
  // once and the second would make endAttempt() drop the new result.
  mAttemptEnded = false;
  mEndedAtDeadline = false;
  mRestConnection = connection;
  return true;
}

bool IOSHttpRequestGlue::passedDeadline() { return mDeadline && Clock::now() >= *mDeadline; }

void IOSHttpRequestGlue::endAtDeadline() {
  HTTPRequest& request = mParentRequest->request();
  request.setResponseStatus(HTTPResponse::Failed);
  request.getResponseModify().setFailure(
      HTTPResponse::DeadlineReached,
      "the transfer took longer than " + std::to_string(request.getDeadline()) + " ms");
  mAttemptEnded = true;
  // Makes endAttempt() ignore what the connection reports afterwards; its cancellation would
  // otherwise replace DeadlineReached by Aborted.
  mEndedAtDeadline = true;
}

// Waits for the end of the attempt; false when the deadline came first, in
// which case the attempt is recorded as ended at the deadline (its
// connection is cancelled when send() releases it).
bool IOSHttpRequestGlue::waitForEnd() {
  fw::MutexLock lock(mLock);
  // The flag is tested again after each wake, since a condition wait can return without a signal.
  while (!mAttemptEnded) {
    if (!mDeadline) {
      mCondition.wait(mLock);
      continue;
    }
    mCondition.waitUntil(mLock, *mDeadline);
    // An end that is already recorded on waking wins over the deadline, so a transfer that
    // completed keeps its own result.
    if (!mAttemptEnded && passedDeadline()) {
      endAtDeadline();
      return false;
    }
  }
  return true;
}

std::shared_ptr<osx::URLConnection> IOSHttpRequestGlue::takeConnection() {
  fw::MutexLock lock(mLock);
  return std::move(mRestConnection);
}

void IOSHttpRequestGlue::abort() {
  std::shared_ptr<osx::URLConnection> connection;
  {
    fw::MutexLock lock(mLock);
    if (!mSending) return;
    // Set even when there is no connection, so that startAttempt() sees an abort made between two
    // attempts.
    mAbortRequested = true;
    // The copy keeps the connection alive for cancel() below, even if send() releases its own
    // references meanwhile.
    connection = mRestConnection;
    if (!connection) return;
    mParentRequest->request().setResponseStatus(HTTPResponse::Aborted);
    mAttemptEnded = true;
  }
  // Outside the lock: cancel() waits for a message in progress, which may
  // itself be waiting for the lock.
  connection->cancel();
  mCondition.notifyAll();
}

// A response the caller refuses ends the attempt here: the connection is
// cancelled from within its own message, so no byte of the body follows.
void IOSHttpRequestGlue::connectionDidReceiveResponse(osx::URLConnection& connection,
                                                      const osx::URLResponse& response) {
  mStatusCode = static_cast<int32_t>(response.statusCode);
  mResponseSize = response.expectedContentLength;
  mHeaders = response.allHeaderFields;
  if (mParentRequest->request().onResponseCallback(mStatusCode, mHeaders)) return;
  connection.cancel();
  mFailure = HTTPResponse::ResponseRefused;
  mFailureDetail = httpStatusText(mStatusCode);
  endAttempt(HTTPResponse::Failed);
}

void IOSHttpRequestGlue::connectionDidReceiveData(osx::URLConnection&, const char* bytes,
                                                  size_t length) {
  HTTPRequest& request = mParentRequest->request();
  request.getResponseModify().getOutputStream().write(bytes, static_cast<std::streamsize>(length));
  // The bytes are written before this test: a response with an expected length of 0 still delivers
  // its body and only goes without progress reports.
  if (mResponseSize == 0) return;
  mTotalReadBytes += static_cast<int64_t>(length);
  request.onProgressCallback(static_cast<uint64_t>(mTotalReadBytes),
                             static_cast<uint64_t>(mResponseSize));
}

void IOSHttpRequestGlue::connectionDidFinishLoading(osx::URLConnection&) {
  {
    fw::MutexLock lock(mLock);
    // The code is handed over before endAttempt() wakes send(), whose caller may ask for it as
    // soon as send() returns.
    mParentRequest->request().setResponse(mStatusCode);
  }
  endAttempt(HTTPResponse::Finished);
}

void IOSHttpRequestGlue::connectionDidFailWithError(osx::URLConnection&,
                                                    const osx::URLError& error) {
  bool cancelled = error.code == osx::URLErrorCancelled;
  if (!cancelled) noteFailure(error);
  endAttempt(cancelled ? HTTPResponse::Aborted : HTTPResponse::Failed);
}

void IOSHttpRequestGlue::noteFailure(const osx::URLError& error) {
  FailureOf kind = classify(error.code);
  mFailure = kind.failure;
  mFailureDetail = kind.withDetail ? error.description : "";
}

// Records the end of the attempt, its status, failure and headers under the
// lock, then wakes send(). A failure reported after abort() counts as the
// abort; an end after the deadline has been recorded changes nothing.
void IOSHttpRequestGlue::endAttempt(int status) {
  {
    fw::MutexLock lock(mLock);
    if (mEndedAtDeadline) return;
    HTTPResponse& response = mParentRequest->request().getResponseModify();
    if (status == HTTPResponse::Failed && mAbortRequested) status = HTTPResponse::Aborted;
    // Without a header in this attempt the earlier values stay: after a 503 whose body was cut and
    // then a refused connection, the received code is still 503.
    if (mStatusCode != 0) {
      response.setReceivedCode(mStatusCode);
      response.setHeaders(mHeaders);
    }
    // Other ends clear the failure, so a retry that succeeds after a time-out leaves no trace of
    // it.
    response.setFailure(status == HTTPResponse::Failed ? mFailure : HTTPResponse::NoFailure,
                        status == HTTPResponse::Failed ? mFailureDetail : "");
    mParentRequest->request().setResponseStatus(static_cast<HTTPResponse::Status>(status));
    mAttemptEnded = true;
  }
  mCondition.notifyAll();
}
