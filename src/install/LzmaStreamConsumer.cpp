#include "install/LzmaStreamConsumer.h"

#include <utility>

#include "files/LzmaStreamUnpacker.h"
#include "install/StreamedUnpack.h"

LzmaStreamConsumer::LzmaStreamConsumer(std::string download, Staging staging, UnpackLimits limits)
    : mDownload(std::move(download)), mStaging(std::move(staging)), mLimits(limits) {}

LzmaStreamConsumer::~LzmaStreamConsumer() = default;

void LzmaStreamConsumer::begin() {
  streamedunpack::forget(mDownload);
  mUnpacker.reset();
  if (!mStaging.prepare().ok()) return;
  mUnpacker = std::make_unique<LzmaStreamUnpacker>(mDownload, mStaging.stagedPath(), mLimits);
}

void LzmaStreamConsumer::consume(const char* data, std::size_t size) {
  if (mUnpacker && !mUnpacker->feed(data, size).ok()) mUnpacker.reset();
}

void LzmaStreamConsumer::complete() {
  bool done = mUnpacker && mUnpacker->finish().ok() &&
              streamedunpack::record(mDownload, mStaging.stagedPath());
  mUnpacker.reset();
  if (!done) mStaging.discard();
}

void LzmaStreamConsumer::abandon() {
  mUnpacker.reset();
  streamedunpack::forget(mDownload);
  mStaging.discard();
}
