#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace download {

// What a consumer made of a body it completed, for the task that runs after
// the download in the same process: made is the path the consumer wrote
// (an unpack's staging place) from the file at download, which had size
// bytes when its digests matched. A value; nothing of it is kept on disk,
// so a later process never sees it.
struct ConsumedBody {
  std::string download;
  std::string made;
  std::uint64_t size = 0;
  // Made without the file: a per-file stage (install/PerFileUpdate) fetched
  // only the changed entries and checked the whole staged tree against the
  // package index; download then names the item and size is 0.
  bool perFile = false;
};

// Something that takes a download's body as it arrives, beside the file it
// is written to (for example an unpack into a staging folder), so that the
// work is done when the last byte is in.
//
// Life of one transfer: begin() before the first byte of a body that starts
// at zero (a continued partial is never fed), consume() for every byte in
// order, then exactly one of complete() (the whole file is on disk and its
// digests matched) or abandon() (the body is not kept: cut, refused, a
// mismatch, the window closed). A later transfer may begin again. An
// abandon() after complete() withdraws what was completed (the download was
// cancelled afterwards).
//
// Threads: begin, complete and abandon come from the download task's
// thread, consume from the transport's thread during the request; the
// request's end orders them. Failures are the consumer's own to handle and
// never thrown: a consumer that cannot go on simply ignores later bytes and
// leaves nothing behind, so the install takes the whole-file path.
class DownloadConsumer {
 public:
  virtual ~DownloadConsumer() = default;

  virtual void begin() = 0;
  virtual void consume(const char* data, std::size_t size) = 0;
  virtual void complete() = 0;
  virtual void abandon() = 0;
  // After complete(): what the consumer made of the body, when it made
  // something whole; nothing before, after a failed unpack or after
  // abandon(). The download task's thread.
  virtual std::optional<ConsumedBody> handOff() const { return std::nullopt; }
};

}  // namespace download
