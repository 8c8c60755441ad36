#include "http/IOSHttpRequestGlue.h"

#include "http/HTTPRequest.h"
#include "http/HTTPRequestInternalOSX.h"
#include "osx/OperationQueue.h"

namespace {
using Lock = std::unique_lock<std::mutex>;
}

IOSHttpRequestGlue::IOSHttpRequestGlue(HTTPRequestInternalOSX& parent, const std::string& url)
    : mRequest(url, osx::URLRequest::ReloadIgnoringLocalCacheData, 10.0), mParentRequest(&parent) {
  mRequest.addValue("utf-8", "Charset");
  mRequest.addValue("Fernwatch/OSX", "User-Agent");
}

IOSHttpRequestGlue::~IOSHttpRequestGlue() = default;

void IOSHttpRequestGlue::setTimeout(unsigned int milliseconds) {
  float seconds = static_cast<float>(milliseconds) / 1000.0f;
  mRequest.setTimeoutInterval(static_cast<double>(seconds));
}

void IOSHttpRequestGlue::send() {
  HTTPRequest& request = mParentRequest->request();
  setSending(true);
  request.getResponseModify().markOutputStart();
  for (int i = 0; i < request.getNumberOfTries(); ++i) {
    if (!attempt()) break;
  }
  setSending(false);
}

void IOSHttpRequestGlue::setSending(bool sending) {
  Lock lock(mParentRequest->mutex());
  mSending = sending;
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
  request.addDownloadTry();
  connection->start();
  waitForEnd();
  takeConnection().reset();
  connection.reset();  // waits until the transfer has stopped: no message follows
  Lock lock(mParentRequest->mutex());
  return request.getResponse().getStatus() == HTTPResponse::Failed && !mAbortRequested;
}

// Publishes the attempt's connection, unless an abort came in between
// attempts, which ends the send() with status Aborted.
bool IOSHttpRequestGlue::startAttempt(const std::shared_ptr<osx::URLConnection>& connection) {
  Lock lock(mParentRequest->mutex());
  if (mAbortRequested) {
    mParentRequest->request().setResponseStatus(HTTPResponse::Aborted);
    return false;
  }
  mAttemptEnded = false;
  mRestConnection = connection;
  return true;
}

void IOSHttpRequestGlue::waitForEnd() {
  Lock lock(mParentRequest->mutex());
  mParentRequest->condition().wait(lock, [this] { return mAttemptEnded; });
}

std::shared_ptr<osx::URLConnection> IOSHttpRequestGlue::takeConnection() {
  Lock lock(mParentRequest->mutex());
  return std::move(mRestConnection);
}

void IOSHttpRequestGlue::abort() {
  std::shared_ptr<osx::URLConnection> connection;
  {
    Lock lock(mParentRequest->mutex());
    if (!mSending) return;
    mAbortRequested = true;
    connection = mRestConnection;
    if (!connection) return;
    mParentRequest->request().setResponseStatus(HTTPResponse::Aborted);
    mAttemptEnded = true;
  }
  // Outside the lock: cancel() waits for a message in progress, which may
  // itself be waiting for the lock.
  connection->cancel();
  mParentRequest->condition().notify_all();
}

void IOSHttpRequestGlue::connectionDidReceiveResponse(osx::URLConnection&,
                                                      const osx::URLResponse& response) {
  mStatusCode = static_cast<int32_t>(response.statusCode);
  mResponseSize = response.expectedContentLength;
}

void IOSHttpRequestGlue::connectionDidReceiveData(osx::URLConnection&, const char* bytes,
                                                  size_t length) {
  HTTPRequest& request = mParentRequest->request();
  request.getResponseModify().getOutputStream().write(bytes, static_cast<std::streamsize>(length));
  if (mResponseSize == 0) return;
  mTotalReadBytes += static_cast<int64_t>(length);
  request.onProgressCallback(static_cast<uint64_t>(mTotalReadBytes),
                             static_cast<uint64_t>(mResponseSize));
}

void IOSHttpRequestGlue::connectionDidFinishLoading(osx::URLConnection&) {
  {
    Lock lock(mParentRequest->mutex());
    mParentRequest->request().setResponse(mStatusCode);
  }
  endAttempt(HTTPResponse::Finished);
}

void IOSHttpRequestGlue::connectionDidFailWithError(osx::URLConnection&,
                                                    const osx::URLError& error) {
  bool cancelled = error.code == osx::URLErrorCancelled;
  endAttempt(cancelled ? HTTPResponse::Aborted : HTTPResponse::Failed);
}

// Records the end of the attempt and its status under the lock, then wakes
// send(). A failure reported after abort() counts as the abort.
void IOSHttpRequestGlue::endAttempt(int status) {
  {
    Lock lock(mParentRequest->mutex());
    if (status == HTTPResponse::Failed && mAbortRequested) status = HTTPResponse::Aborted;
    mParentRequest->request().setResponseStatus(static_cast<HTTPResponse::Status>(status));
    mAttemptEnded = true;
  }
  mParentRequest->condition().notify_all();
}
