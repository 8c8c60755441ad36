#include "tasks/TransferStop.h"

#include <system_error>

#include "http/HTTPRequest.h"

TransferStop::TransferStop(HTTPRequest& request) : mRequest(request) {}

TransferStop::~TransferStop() {
  if (mThread.joinable()) mThread.join();
}

void TransferStop::stop() {
  if (mStopped.exchange(true)) return;
  try {
    mThread = std::thread([this] { mRequest.abort(); });
  } catch (const std::system_error&) {
    // No thread to be had: the transfer runs to its end, written nowhere.
  }
}
