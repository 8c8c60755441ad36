/*
 * Hands a transfer to a delegate queue and controls its life. The transfer object does the work;
 * destruction cancels it and waits until it has stopped.
 */
#include "osx/URLConnection.h"

#include "osx/URLConnectionTransfer.h"

namespace osx {

URLConnection::URLConnection(const URLRequest& request, URLConnectionDelegate& delegate)
    : mTransfer(std::make_shared<URLConnectionTransfer>(request, delegate, *this)) {}

URLConnection::~URLConnection() {
  mTransfer->cancel();
  mTransfer->waitUntilStopped();
}

void URLConnection::setDelegateQueue(std::shared_ptr<OperationQueue> queue) {
  mQueue = std::move(queue);
}

void URLConnection::start() {
  if (mStarted) return;
  mStarted = true;
  if (!mQueue) mQueue = std::make_shared<OperationQueue>();
  // The operation shares ownership of the transfer, so it stays valid for as long as the queue
  // holds the operation.
  mQueue->addOperation([transfer = mTransfer] { transfer->run(); });
}

void URLConnection::cancel() { mTransfer->cancel(); }

}  // namespace osx
