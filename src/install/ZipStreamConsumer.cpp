#include "install/ZipStreamConsumer.h"

#include <utility>

#include "files/UnpackLimits.h"
#include "files/ZipStreamUnpacker.h"
#include "install/StreamedUnpack.h"

ZipStreamConsumer::ZipStreamConsumer(std::string download, Staging staging)
    : mDownload(std::move(download)), mStaging(std::move(staging)) {}

ZipStreamConsumer::~ZipStreamConsumer() = default;

void ZipStreamConsumer::begin() {
  streamedunpack::forget(mDownload);
  mUnpacker.reset();
  if (!mStaging.prepare().ok()) return;
  mUnpacker = std::make_unique<ZipStreamUnpacker>(mStaging.stagedPath(), UnpackLimits{});
}

void ZipStreamConsumer::consume(const char* data, std::size_t size) {
  if (mUnpacker && !mUnpacker->feed(data, size).ok()) mUnpacker.reset();
}

void ZipStreamConsumer::complete() {
  bool done = mUnpacker && mUnpacker->finish().ok() &&
              streamedunpack::record(mDownload, mStaging.stagedPath());
  mUnpacker.reset();
  if (!done) mStaging.discard();
}

void ZipStreamConsumer::abandon() {
  mUnpacker.reset();
  streamedunpack::forget(mDownload);
  mStaging.discard();
}
