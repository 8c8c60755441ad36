#pragma once

#include <cstdint>
#include <ios>
#include <memory>
#include <streambuf>
#include <string>

#include "download/BackgroundSHA1.h"
#include "files/SHA256.h"

namespace download {

// An output stream buffer that passes every byte on to a target buffer (a
// file's) and computes, while the bytes pass, the SHA-1 and, when asked for,
// the SHA-256 of what the target accepted, each on a worker thread of its
// own (BackgroundHash), so that the writing thread does not wait for them. The target must be empty
// and at its start when this buffer is made, or hold exactly the bytes given to prime() and stand
// at their end; it is borrowed and must outlive this buffer.
//
// Positioning is passed on to the target. Asking for the position, or
// moving to where the writing stands, changes nothing; moving back to the
// start of an unprimed target begins the digests anew. The digests stand for
// the target's content only while every byte was accepted, the stream was
// never moved elsewhere, and after a move back to the start at least as much
// was written again as before; otherwise the digests answer "" and the
// caller must hash the content itself.
//
// Threads: as BackgroundSHA1 (one writing thread at a time).
class DigestingStreamBuf : public std::streambuf {
 public:
  explicit DigestingStreamBuf(std::streambuf* target);
  ~DigestingStreamBuf() override;

  // Also computes the SHA-256; call before the first byte.
  void enableSha256();
  // Counts bytes the target already holds (a kept part of a download) into
  // the digests without writing them. Call before any write.
  void prime(const char* data, std::size_t n);

  // The SHA-1 of the bytes written (see above), or "". Call once, after the
  // last write.
  std::string digest();
  // The SHA-256 (64 lower-case hex digits) of the same bytes, or "" when it
  // was not enabled or does not stand for the content. Call once, after the
  // last write.
  std::string sha256();
  // Bytes primed and written so far.
  uint64_t size() const { return static_cast<uint64_t>(mWritten); }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize n) override;
  int_type overflow(int_type c) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  int sync() override;

 private:
  pos_type moved(pos_type result);
  bool exact() const;

  std::streambuf* mTarget;
  BackgroundSHA1 mSha;
  std::unique_ptr<BackgroundHash<SHA256>> mSha256;
  long long mWritten = 0;
  long long mHighWater = 0;
  long long mPrimed = 0;
  bool mExact = true;
  bool mSha256Done = false;
};

}  // namespace download
