#pragma once

#include <ios>
#include <streambuf>

namespace download {

class DownloadConsumer;

// An output stream buffer that passes every byte on to a target buffer and
// gives the bytes the target accepted to a consumer as well, in order. Both
// are borrowed and must outlive this buffer; a null consumer makes it a
// plain pass-through. Positioning is passed on to the target; asking for
// the position changes nothing. A move back to the very start (the transport
// writing a body again) abandons the consumer and begins it anew; any other
// move abandons it for good (dropped(): it is fed no more and must not be
// completed). One writing thread at a time.
class TeeStreamBuf : public std::streambuf {
 public:
  TeeStreamBuf(std::streambuf* target, DownloadConsumer* consumer);

  // True once a move made the consumer lose track of the body, or drop()
  // was called.
  bool dropped() const { return mDropped; }
  // Abandons the consumer for good: the body that follows is not the
  // resource (an error answer's).
  void drop();

 protected:
  std::streamsize xsputn(const char* data, std::streamsize n) override;
  int_type overflow(int_type c) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  int sync() override;

 private:
  std::streambuf* mTarget;
  void moved(pos_type result);

  DownloadConsumer* mConsumer;
  bool mDropped = false;
};

}  // namespace download
