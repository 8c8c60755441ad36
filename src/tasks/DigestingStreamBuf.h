#pragma once

#include <ios>
#include <streambuf>
#include <string>

#include "tasks/BackgroundSHA1.h"

// An output stream buffer that passes every byte on to a target buffer (a
// file's) and computes, on a worker thread while the bytes pass, the SHA-1
// of what the target accepted. The target must be empty and at its start
// when this buffer is made, and is borrowed: it must outlive this buffer.
//
// Positioning is passed on to the target. Asking for the position changes
// nothing; moving back to the start begins the digest anew. The digest
// stands for the target's content only while every byte was accepted, the
// stream was never moved elsewhere, and after a move back to the start at
// least as much was written again as before; otherwise digest() answers ""
// and the caller must hash the content itself.
//
// Threads: as BackgroundSHA1 (one writing thread at a time).
class DigestingStreamBuf : public std::streambuf {
 public:
  explicit DigestingStreamBuf(std::streambuf* target);

  // The digest of the bytes written (see above), or "". Call once, after
  // the last write.
  std::string digest();

 protected:
  std::streamsize xsputn(const char* data, std::streamsize n) override;
  int_type overflow(int_type c) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  int sync() override;

 private:
  pos_type moved(pos_type result);

  std::streambuf* mTarget;
  BackgroundSHA1 mSha;
  long long mWritten = 0;
  long long mHighWater = 0;
  bool mExact = true;
};
