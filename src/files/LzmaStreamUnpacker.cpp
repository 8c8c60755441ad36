#include "files/LzmaStreamUnpacker.h"

#include <utility>

#include "files/LzmaResult.h"
#include "files/LzmaUnpacker.h"
#include "osx/FileManager.h"
#include "osx/FileSystem.h"

namespace {

// Only a regular file is removed after a failure (never a device, nor what
// a link points to).
void removeRegularFile(const std::string& path) {
  if (osx::FileSystem::current().linkStatus(path).type == osx::FsInfo::Regular)
    osx::FileManager::defaultManager().removeItemAtPath(path);
}

}  // namespace

LzmaStreamUnpacker::LzmaStreamUnpacker(std::string in, std::string out, const UnpackLimits& limits)
    : mIn(std::move(in)),
      mOut(std::move(out)),
      mLimits(limits),
      mDecoder(mFile.stream(), limits.maxOutput, [this] { return openOutput(); }) {}

LzmaStreamUnpacker::~LzmaStreamUnpacker() {
  if (mFinished || !mOpened) return;
  mFile.close();
  removeRegularFile(mOut);
}

UnpackResult LzmaStreamUnpacker::feed(const char* data, std::size_t size) {
  if (!mFailure.ok() || mFinished) return mFailure;
  SRes res = mDecoder.feed(reinterpret_cast<const Byte*>(data), size);
  return res == SZ_OK ? UnpackResult{} : failed(res);
}

UnpackResult LzmaStreamUnpacker::finish() {
  if (!mFailure.ok() || mFinished) return mFailure;
  SRes res = mDecoder.finish();
  if (res != SZ_OK) return failed(res);
  if (!mFile.close()) return failed(SZ_ERROR_WRITE);
  mFinished = true;
  return UnpackResult{};
}

bool LzmaStreamUnpacker::openOutput() {
  mOpened = mFile.open(mOut);
  mOpenFailed = !mOpened;
  return mOpened;
}

// The result for a failing code, as unpack gives it: the header's failures
// concern the input, the decode's the output, which is removed.
UnpackResult LzmaStreamUnpacker::failed(SRes code) {
  if (mOpenFailed) {
    mFailure = lzmaresult::unableToOpen(mOut);
  } else if (!mOpened) {
    // unpack checks the size bound before the properties.
    const bool sizeOver = mDecoder.unpackSize() != LzmaStreamDecoder::kUnknownSize &&
                          mDecoder.unpackSize() > mLimits.maxOutput;
    if (mDecoder.headerRead() && mDecoder.dictionaryInUse() > LzmaUnpacker::kMaxDictionary) {
      mFailure = lzmaresult::dictionaryTooLarge(mDecoder.dictionaryInUse(), mIn);
    } else if (mDecoder.headerRead() && sizeOver) {
      mFailure = lzmaresult::overLimit(mLimits.maxOutput, mIn);
    } else if (code == SZ_ERROR_OUTPUT_EOF) {
      mFailure = lzmaresult::overLimit(mLimits.maxOutput, mIn);
    } else {
      mFailure = lzmaresult::failure(code, mIn);
    }
  } else {
    mFailure = code == SZ_ERROR_OUTPUT_EOF ? lzmaresult::overLimit(mLimits.maxOutput, mOut)
                                           : lzmaresult::failure(code, mOut);
    mFile.close();
    removeRegularFile(mOut);
    mOpened = false;
  }
  return mFailure;
}
