/*
 * Forwards writes to the target first and hashes only what it took, so both digests follow the
 * target's content and not the caller's intent. Every write ends in xsputn() and every real move
 * in moved(); together they maintain the counters and the flag that exact() weighs before a digest
 * is given out. Bytes kept from earlier go in through prime(), ahead of the first write.
 */
#include "download/DigestingStreamBuf.h"

#include <algorithm>

namespace download {

DigestingStreamBuf::DigestingStreamBuf(std::streambuf* target) : mTarget(target) {}

DigestingStreamBuf::~DigestingStreamBuf() = default;

void DigestingStreamBuf::enableSha256() {
  if (mSha256) return;
  mSha256 = std::make_unique<BackgroundHash<SHA256>>();
}

// A nonzero mPrimed later stops moved() from restarting the digests, because the primed bytes
// would not be fed a second time.
void DigestingStreamBuf::prime(const char* data, std::size_t n) {
  mSha.feed(data, n);
  if (mSha256) mSha256->feed(data, n);
  mWritten += static_cast<long long>(n);
  mPrimed = mWritten;
  mHighWater = std::max(mHighWater, mWritten);
}

// The high-water test covers a rewrite that ends short: after 100 bytes, a move to 0 and 40 new
// bytes, the target may still hold 60 old ones behind them, so 40 < 100 gives no digest.
bool DigestingStreamBuf::exact() const { return mTarget && mExact && mWritten >= mHighWater; }

std::string DigestingStreamBuf::digest() {
  if (!exact()) return "";
  return mSha.finish();
}

std::string DigestingStreamBuf::sha256() {
  if (!mSha256 || !exact() || mSha256Done) return "";
  mSha256Done = true;
  return mSha256->finish();
}

std::streamsize DigestingStreamBuf::xsputn(const char* data, std::streamsize n) {
  std::streamsize accepted = mTarget ? mTarget->sputn(data, n) : 0;
  // A short write spoils the digests for good: with 6 of 10 bytes accepted, 6 are hashed and
  // counted, but mExact stays false.
  if (accepted != n) mExact = false;
  if (accepted > 0) {
    mSha.feed(data, static_cast<std::size_t>(accepted));
    if (mSha256) mSha256->feed(data, static_cast<std::size_t>(accepted));
  }
  mWritten += accepted;
  mHighWater = std::max(mHighWater, mWritten);
  return accepted;
}

DigestingStreamBuf::int_type DigestingStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

DigestingStreamBuf::pos_type DigestingStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                         std::ios_base::openmode which) {
  if (!mTarget) return pos_type(off_type(-1));
  // A plain position query bypasses moved(), so even a failed one leaves the digests valid.
  if (off == 0 && dir == std::ios_base::cur) return mTarget->pubseekoff(off, dir, which);
  return moved(mTarget->pubseekoff(off, dir, which));
}

DigestingStreamBuf::pos_type DigestingStreamBuf::seekpos(pos_type pos,
                                                         std::ios_base::openmode which) {
  if (!mTarget) return pos_type(off_type(-1));
  return moved(mTarget->pubseekpos(pos, which));
}

DigestingStreamBuf::pos_type DigestingStreamBuf::moved(pos_type result) {
  off_type at = result;
  if (at == mWritten) return result;  // where the writing stands: nothing changes
  // A failed seek arrives here as -1 and takes the else branch, like a move into the middle.
  // mHighWater is kept on a restart, since exact() needs the earlier extent.
  if (at == 0 && mPrimed == 0) {
    mSha.reset();
    if (mSha256) mSha256->reset();
    mWritten = 0;
  } else {
    mExact = false;
  }
  return result;
}

int DigestingStreamBuf::sync() { return mTarget ? mTarget->pubsync() : -1; }

}  // namespace download
