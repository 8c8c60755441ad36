#include "tasks/DigestingStreamBuf.h"

#include <algorithm>

DigestingStreamBuf::DigestingStreamBuf(std::streambuf* target) : mTarget(target) {}

std::string DigestingStreamBuf::digest() {
  if (!mTarget || !mExact || mWritten < mHighWater) return "";
  return mSha.finish();
}

std::streamsize DigestingStreamBuf::xsputn(const char* data, std::streamsize n) {
  std::streamsize accepted = mTarget ? mTarget->sputn(data, n) : 0;
  if (accepted != n) mExact = false;
  if (accepted > 0) mSha.feed(data, static_cast<std::size_t>(accepted));
  mWritten += accepted;
  mHighWater = std::max(mHighWater, mWritten);
  return accepted;
}

DigestingStreamBuf::int_type DigestingStreamBuf::overflow(int_type c) {
  // An eof argument carries no character, so success is answered with a value other than eof.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

DigestingStreamBuf::pos_type DigestingStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                         std::ios_base::openmode which) {
  if (!mTarget) return pos_type(off_type(-1));
  // A position query skips moved(), so its result cannot spoil the digests.
  if (off == 0 && dir == std::ios_base::cur) return mTarget->pubseekoff(off, dir, which);
  return moved(mTarget->pubseekoff(off, dir, which));
}

DigestingStreamBuf::pos_type DigestingStreamBuf::seekpos(pos_type pos,
                                                         std::ios_base::openmode which) {
  if (!mTarget) return pos_type(off_type(-1));
  return moved(mTarget->pubseekpos(pos, which));
}

DigestingStreamBuf::pos_type DigestingStreamBuf::moved(pos_type result) {
  if (result == pos_type(off_type(0))) {
    mSha.reset();
    mWritten = 0;
  } else {
    mExact = false;
  }
  return result;
}

int DigestingStreamBuf::sync() { return mTarget ? mTarget->pubsync() : -1; }
