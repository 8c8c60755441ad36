/*
 * Collects bytes in a block buffer and hands each full block to a BlockWriter, which writes it on
 * its own thread. The logical position is mWritten plus what is still buffered, and it is always
 * the end of the body. Failures from opening, writing, cutting or closing all pass through
 * failed(), after which writes are refused. settle() is the meeting point with the writer's
 * thread: cuts, sync() and close() go through it before they touch or report on the file.
 */
#include "download/DownloadWriteBuf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "files/DiskSpace.h"
#include "osx/FileSystem.h"

namespace download {

namespace {

constexpr std::size_t kBlock = 256 * 1024;
// Blocks that may wait for the writing thread: enough to ride out a slow
// write, few enough that a failure stops the transfer soon after.
constexpr std::size_t kBlocksWaiting = 3;

}  // namespace

DownloadWriteBuf::DownloadWriteBuf(const std::string& path, std::uint64_t kept,
                                   std::function<void()> onFull)
    : mWritten(kept), mOnFull(std::move(onFull)) {
  mBuffer.reserve(kBlock);
  unsigned flags = osx::kFsWrite | osx::kFsCreate | osx::kFsAppend;
  // With kept bytes the file is not emptied, and append mode puts new blocks after them.
  if (kept == 0) flags |= osx::kFsTruncate;
  osx::FsHandle handle = osx::FileSystem::current().open(path, flags, 0644);
  if (!handle.ok()) {
    failed(handle.error);
    return;
  }
  mFd = handle.fd;
  mWriter = std::make_unique<BlockWriter>(mFd, kBlocksWaiting);
}

DownloadWriteBuf::~DownloadWriteBuf() { close(); }

bool DownloadWriteBuf::full() const { return diskspace::isFull(mError); }

// The early return keeps the first errno and lets mOnFull run at most once. Dropping the buffer
// keeps unwritten bytes out of the position.
void DownloadWriteBuf::failed(int error) {
  if (mError != 0) return;
  mError = error;
  mBuffer.clear();
  if (full() && mOnFull) mOnFull();
}

bool DownloadWriteBuf::flushBlock() {
  if (mError != 0 || !mWriter) return false;
  if (mBuffer.empty()) return true;
  // The size is taken before put(), which is relied on to leave mBuffer empty: nothing here clears
  // it after success, and leftovers would be counted twice.
  const std::size_t n = mBuffer.size();
  if (!mWriter->put(mBuffer)) {
    failed(mWriter->failure());
    return false;
  }
  mWritten += n;
  return true;
}

bool DownloadWriteBuf::settle() {
  if (!flushBlock()) return false;
  if (int error = mWriter->drain(); error != 0) {
    failed(error);
    return false;
  }
  return true;
}

int DownloadWriteBuf::close() {
  if (mFd < 0) return mError;
  // The order matters: the last blocks are drained, then the writer goes, and only then is the
  // descriptor it uses closed. A failure in settle() is already in mError, so its result is not
  // needed. A second close() finds mFd at -1 and just repeats the error.
  settle();
  mWriter.reset();
  osx::FsStatus closed = osx::FileSystem::current().close(mFd);
  mFd = -1;
  if (!closed.ok()) failed(closed.error);
  return mError;
}

std::streamsize DownloadWriteBuf::xsputn(const char* data, std::streamsize n) {
  std::streamsize taken = 0;
  // A block written before may have failed: refuse the bytes at once.
  if (mError == 0 && mWriter) {
    if (int error = mWriter->failure(); error != 0) failed(error);
  }
  while (taken < n && mError == 0 && mFd >= 0) {
    std::size_t room = kBlock - mBuffer.size();
    std::size_t part = std::min<std::size_t>(room, static_cast<std::size_t>(n - taken));
    mBuffer.insert(mBuffer.end(), data + taken, data + taken + part);
    // With 100 bytes arriving and room for 44, the first pass fills and hands over the block and
    // the second buffers 56. If the handover fails, that part is not counted as taken, so the
    // caller sees a short write.
    if (mBuffer.size() == kBlock && !flushBlock()) break;
    taken += static_cast<std::streamsize>(part);
  }
  return taken;
}

DownloadWriteBuf::int_type DownloadWriteBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? 0 : traits_type::eof();
  char one = traits_type::to_char_type(c);
  return xsputn(&one, 1) == 1 ? c : traits_type::eof();
}

DownloadWriteBuf::pos_type DownloadWriteBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode which) {
  const auto here = static_cast<off_type>(mWritten + mBuffer.size());
  if (dir == std::ios_base::cur) return seekpos(pos_type(here + off), which);
  if (dir == std::ios_base::beg) return seekpos(pos_type(off), which);
  // An offset from the end is handled like one from the current position, since the two coincide.
  return seekpos(pos_type(here + off), which);
}

DownloadWriteBuf::pos_type DownloadWriteBuf::seekpos(pos_type pos, std::ios_base::openmode) {
  const auto at = static_cast<off_type>(pos);
  const auto here = static_cast<off_type>(mWritten + mBuffer.size());
  if (at == here) return pos;
  // Settling comes before the cut, otherwise a waiting block would be appended after it. With 256
  // KiB handed over and 44 KiB buffered, a move to 100 KiB first writes all 300, then truncates to
  // 100, where the next append lands.
  if (at < 0 || at > here || mError != 0 || mFd < 0 || !settle()) return pos_type(off_type(-1));
  osx::FsStatus cut = osx::FileSystem::current().truncate(mFd, at);
  if (!cut.ok()) {
    failed(cut.error);
    return pos_type(off_type(-1));
  }
  mWritten = static_cast<std::uint64_t>(at);
  return pos;
}

int DownloadWriteBuf::sync() {
  if (mFd < 0) return mError == 0 ? 0 : -1;
  return settle() ? 0 : -1;
}

}  // namespace download
