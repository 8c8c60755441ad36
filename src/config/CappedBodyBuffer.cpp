/*
 * Appends incoming bytes to one string while they fit under the limit, with single characters
 * going through the same check as blocks, and cuts that string when the writer seeks back.
 */
#include "config/CappedBodyBuffer.h"

#include <utility>

CappedBodyBuffer::CappedBodyBuffer(std::size_t limit, std::function<void()> onOverflow)
    : mLimit(limit), mOnOverflow(std::move(onOverflow)) {}

std::streamsize CappedBodyBuffer::xsputn(const char* data, std::streamsize count) {
  if (mOverflowed) return 0;
  // The subtraction cannot wrap, because mBody never grows past mLimit. With a limit of 10 and 8
  // bytes held, 2 more fit and 3 overflow.
  if (static_cast<std::size_t>(count) > mLimit - mBody.size()) {
    mOverflowed = true;
    if (mOnOverflow) mOnOverflow();
    return 0;
  }
  mBody.append(data, static_cast<std::size_t>(count));
  return count;
}

CappedBodyBuffer::int_type CappedBodyBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

CappedBodyBuffer::pos_type CappedBodyBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode which) {
  if (!(which & std::ios_base::out)) return pos_type(off_type(-1));
  // Writing happens at the end of mBody, so cur and end share a base; tellp() is offset 0 from cur
  // and cuts nothing.
  off_type base = dir == std::ios_base::beg ? 0 : static_cast<off_type>(mBody.size());
  if (dir != std::ios_base::beg && dir != std::ios_base::cur && dir != std::ios_base::end)
    return pos_type(off_type(-1));
  return seekpos(pos_type(base + off), which);
}

CappedBodyBuffer::pos_type CappedBodyBuffer::seekpos(pos_type pos, std::ios_base::openmode which) {
  off_type at = off_type(pos);
  if (!(which & std::ios_base::out) || at < 0 || static_cast<std::size_t>(at) > mBody.size())
    return pos_type(off_type(-1));
  mBody.resize(static_cast<std::size_t>(at));
  return pos;
}
