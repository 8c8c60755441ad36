#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "files/UnpackLimits.h"
#include "install/Staging.h"
#include "tasks/DownloadConsumer.h"

class LzmaStreamUnpacker;

// Unpacks a downloading LZMA file (the launcher jar) into its staging place
// as the bytes arrive (LzmaStreamUnpacker, within limits) and, once the
// download task says the whole file's digests matched and the stream ended
// cleanly, leaves the staged file with the hand-off record
// (install/StreamedUnpack) for the install to adopt. Whatever goes wrong (a
// damaged stream, a bound, a failed write, an abandoned body) removes the
// staged file and leaves no record, and the install unpacks the downloaded
// file as a whole, which gives the definitive answer and the log lines.
//
// download is the path the verified file ends at. Threads as
// DownloadConsumer; owned by the download task.
class LzmaStreamConsumer : public DownloadConsumer {
 public:
  LzmaStreamConsumer(std::string download, Staging staging, UnpackLimits limits);
  ~LzmaStreamConsumer() override;

  void begin() override;
  void consume(const char* data, std::size_t size) override;
  void complete() override;
  void abandon() override;

 private:
  const std::string mDownload;
  const Staging mStaging;
  const UnpackLimits mLimits;
  std::unique_ptr<LzmaStreamUnpacker> mUnpacker;  // null when not unpacking
};
