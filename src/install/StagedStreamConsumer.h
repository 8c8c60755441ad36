#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "download/DownloadConsumer.h"
#include "install/Staging.h"
#include "install/StreamedUnpack.h"

// Unpacks a downloading file into its staging place as the bytes arrive
// and, once the download task says the whole file's digests matched and the
// unpacker finished cleanly, leaves the staged item and answers handOff()
// with it (install/StreamedUnpack) for the install to adopt. Whatever goes
// wrong (a file that cannot be streamed, a damaged stream, a bound, a failed
// write, an abandoned body) removes the staged item and hands nothing, and the
// install unpacks the downloaded file as a whole, which gives the definitive
// answer and the log lines.
//
// Unpacker is a chunk-fed unpacker: feed(data, size) and finish(), each
// returning an UnpackResult. make builds one writing to the staged path when
// a body begins. download is the path the verified file ends at. Threads as
// DownloadConsumer; owned by the download task.
template <class Unpacker>
class StagedStreamConsumer : public download::DownloadConsumer {
 public:
  using Make = std::function<std::unique_ptr<Unpacker>(const std::string& stagedPath)>;

  StagedStreamConsumer(std::string download, Staging staging, Make make)
      : mDownload(std::move(download)), mStaging(std::move(staging)), mMake(std::move(make)) {}

  void begin() override {
    mMade.reset();
    mUnpacker.reset();
    if (!mStaging.prepare().ok()) return;
    mUnpacker = mMake(mStaging.stagedPath());
  }

  void consume(const char* data, std::size_t size) override {
    if (mUnpacker && !mUnpacker->feed(data, size).ok()) mUnpacker.reset();
  }

  void complete() override {
    const long long size = streamedunpack::sizeOf(mDownload);
    if (mUnpacker && mUnpacker->finish().ok() && size >= 0) {
      mMade = download::ConsumedBody{mDownload, mStaging.stagedPath(),
                                     static_cast<std::uint64_t>(size)};
    }
    mUnpacker.reset();
    if (!mMade) mStaging.discard();
  }

  void abandon() override {
    mUnpacker.reset();
    mMade.reset();
    mStaging.discard();
  }

  std::optional<download::ConsumedBody> handOff() const override { return mMade; }

 private:
  const std::string mDownload;
  const Staging mStaging;
  const Make mMake;
  std::unique_ptr<Unpacker> mUnpacker;          // null when not unpacking
  std::optional<download::ConsumedBody> mMade;  // set by a complete() that staged the item
};
