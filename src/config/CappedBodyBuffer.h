#pragma once

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>

// A stream buffer that collects a response body up to a limit. The first
// write that would pass the limit keeps nothing of itself, marks the buffer
// as overflowed, calls the overflow handler once (the fetch aborts its
// request there) and fails; every later write fails too. Positioning
// (tellp, seekp to an earlier place) is supported so that a retried
// transfer replaces what a failed attempt wrote: seeking back cuts the
// content there.
//
// Threads: written by the transport's threads while the request's send()
// runs, read by the caller after send() has returned (send() returning
// orders the two). The handler runs on the writing thread.
class CappedBodyBuffer : public std::streambuf {
 public:
  CappedBodyBuffer(std::size_t limit, std::function<void()> onOverflow);

  const std::string& body() const { return mBody; }
  bool overflowed() const { return mOverflowed; }
  std::size_t limit() const { return mLimit; }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int_type overflow(int_type c) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  std::size_t mLimit;
  std::function<void()> mOnOverflow;
  std::string mBody;
  bool mOverflowed = false;
};
