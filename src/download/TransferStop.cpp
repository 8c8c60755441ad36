#include "download/TransferStop.h"

#include <system_error>

#include "http/HTTPRequest.h"

namespace download {

TransferStop::TransferStop(HTTPRequest& request) : mRequest(request) {}

TransferStop::~TransferStop() {
  std::thread thread;
  {
    fw::MutexLock lock(mLock);
    thread = std::move(mThread);
  }
  if (thread.joinable()) thread.join();
}

void TransferStop::stop() {
  if (mStopped.exchange(true)) return;
  try {
    fw::MutexLock lock(mLock);
    mThread = std::thread([this] { mRequest.abort(); });
  } catch (const std::system_error&) {
    // No thread to be had: the transfer runs to its end, written nowhere.
  }
}

}  // namespace download
