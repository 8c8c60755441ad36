#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "install/Staging.h"
#include "tasks/DownloadConsumer.h"

class ZipStreamUnpacker;

// Unpacks a downloading ZIP archive into its staging place as the bytes
// arrive (ZipStreamUnpacker) and, once the download task says the whole
// file's digests matched, checks the central directory and leaves the
// staged folder with the hand-off record (install/StreamedUnpack) for the
// install to adopt. Whatever goes wrong (an archive that cannot be
// streamed, a failed unpack, an abandoned body) removes the staged folder
// and leaves no record, and the install unpacks the downloaded file as a
// whole, which gives the definitive answer and the log lines.
//
// download is the path the verified file ends at. Threads as
// DownloadConsumer; owned by the download task.
class ZipStreamConsumer : public DownloadConsumer {
 public:
  ZipStreamConsumer(std::string download, Staging staging);
  ~ZipStreamConsumer() override;

  void begin() override;
  void consume(const char* data, std::size_t size) override;
  void complete() override;
  void abandon() override;

 private:
  const std::string mDownload;
  const Staging mStaging;
  std::unique_ptr<ZipStreamUnpacker> mUnpacker;  // null when not unpacking
};
