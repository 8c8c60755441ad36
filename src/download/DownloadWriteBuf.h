#pragma once

#include <cstdint>
#include <functional>
#include <ios>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "download/BlockWriter.h"

namespace download {

// The output stream buffer a download writes its body through: the bytes
// go to one file through osx::FileSystem::current() (so that a test may
// fail a write), in blocks of 256 KiB, appended after the bytes the file
// already holds. The blocks are written on a thread of their own
// (BlockWriter, at most three waiting), so that the transfer goes on while
// the file system takes them; sync(), a cut and close() wait until every
// block is in the file. The first failed call is kept (error(), its errno)
// and every byte after it is refused, so that the stream above sees the
// failure (a failed block write at the next bytes written); when that
// errno says the disk or the quota is full, onFull runs once, on the
// thread writing into this buffer (the download stops its transfer there).
//
// Positioning: asking for the position changes nothing; moving back to an
// earlier position cuts the file there (the transport writing a body
// again from a mark); moving forward fails.
//
// Open, write and close on one thread at a time (the block writer's thread
// is internal); close() is also done by the destructor. Failures are values, never exceptions.
class DownloadWriteBuf : public std::streambuf {
 public:
  // Opens path for writing: emptied when kept is 0, otherwise kept as it
  // is, its first kept bytes standing for the body so far.
  DownloadWriteBuf(const std::string& path, std::uint64_t kept, std::function<void()> onFull);
  ~DownloadWriteBuf() override;
  DownloadWriteBuf(const DownloadWriteBuf&) = delete;
  DownloadWriteBuf& operator=(const DownloadWriteBuf&) = delete;

  // Writes what is buffered and closes the file; answers error().
  int close();
  // 0, or the errno of the first call that failed.
  int error() const { return mError; }
  bool full() const;

 protected:
  std::streamsize xsputn(const char* data, std::streamsize n) override;
  int_type overflow(int_type c) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  int sync() override;

 private:
  bool flushBlock();
  // Hands the buffer over and waits until every block is in the file.
  bool settle();
  void failed(int error);

  int mFd = -1;
  int mError = 0;
  std::uint64_t mWritten = 0;  // bytes in the file or handed to the writer, without the buffer
  std::vector<char> mBuffer;
  std::function<void()> mOnFull;
  std::unique_ptr<BlockWriter> mWriter;  // while the file is open
};

}  // namespace download
