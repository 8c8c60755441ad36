#pragma once

#include <cstddef>
#include <string>

#include "osx/URLResponse.h"

namespace osx {

// Collects the header block of the response being received, line by line as
// libcurl hands the lines over (each with its line end). A status line
// ("HTTP/...") starts a new response: after a redirect or an interim 1xx
// answer only the last block counts.
//
// The status line is checked here rather than trusted to the library: its
// code must be exactly three digits within 100..599, so that a line such as
// "HTTP/1.1 -100" or "HTTP/2 408606" is never taken for a status.
//
// A plain value, used by one thread.
class URLResponseHeaders {
 public:
  // Takes one line; answers true when it ended a header block (the empty
  // line).
  bool addLine(const char* data, size_t length);

  // Whether the last status line seen was well formed with a code within
  // 100..599; false before any status line.
  bool statusValid() const { return mStatus >= 100; }
  int statusCode() const { return mStatus; }
  // The last status line seen, without its line end.
  const std::string& statusLine() const { return mStatusLine; }
  const URLResponse::HeaderFields& fields() const { return mFields; }

  // The status code of a status line; -1 when it is malformed or outside
  // 100..599.
  static int parseStatusLine(const std::string& line);

 private:
  void addField(const std::string& line);

  int mStatus = -1;
  std::string mStatusLine;
  URLResponse::HeaderFields mFields;
};

}  // namespace osx
