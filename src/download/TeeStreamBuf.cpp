/*
 * Writes go to the target first, and the consumer is then fed just the part the target took.
 * Single characters take the same path as blocks. Both kinds of seek end in moved(), which starts
 * the consumer over or lets it go by setting it to null.
 */
#include "download/TeeStreamBuf.h"

#include <cstddef>

#include "download/DownloadConsumer.h"

namespace download {

TeeStreamBuf::TeeStreamBuf(std::streambuf* target, DownloadConsumer* consumer)
    : mTarget(target), mConsumer(consumer) {}

std::streamsize TeeStreamBuf::xsputn(const char* data, std::streamsize n) {
  std::streamsize taken = mTarget->sputn(data, n);
  // After a short write, say 3 of 5 bytes, the consumer gets those 3, so a caller that sends the
  // rest again feeds no byte twice.
  if (mConsumer && taken > 0) mConsumer->consume(data, static_cast<std::size_t>(taken));
  return taken;
}

TeeStreamBuf::int_type TeeStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

TeeStreamBuf::pos_type TeeStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                             std::ios_base::openmode which) {
  pos_type result = mTarget->pubseekoff(off, dir, which);
  if (!(off == 0 && dir == std::ios_base::cur)) moved(result);
  return result;
}

TeeStreamBuf::pos_type TeeStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  pos_type result = mTarget->pubseekpos(pos, which);
  moved(result);
  return result;
}

void TeeStreamBuf::moved(pos_type result) {
  if (!mConsumer) return;
  mConsumer->abandon();
  // A failed seek gives -1, not 0, and so drops the consumer too.
  if (result == pos_type(off_type(0))) {
    mConsumer->begin();
    return;
  }
  mConsumer = nullptr;
  mDropped = true;
}

void TeeStreamBuf::drop() {
  if (!mConsumer) return;
  mConsumer->abandon();
  mConsumer = nullptr;
  mDropped = true;
}

int TeeStreamBuf::sync() { return mTarget->pubsync(); }

}  // namespace download
