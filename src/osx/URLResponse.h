#pragma once

#include <cstdint>
#include <string>

namespace osx {

// The header of the final response of a connection (after redirects).
struct URLResponse {
  // The HTTP status code.
  long statusCode = 0;
  // The announced Content-Length; -1 when the server announced none.
  int64_t expectedContentLength = -1;
  // The address that answered, after redirects.
  std::string url;
};

}  // namespace osx
