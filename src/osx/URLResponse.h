#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace osx {

// The header of the final response of a connection (after redirects).
struct URLResponse {
  using HeaderFields = std::vector<std::pair<std::string, std::string>>;

  // The HTTP status code, always within 100..599 (a status line with any
  // other code fails the connection with URLErrorBadServerResponse).
  long statusCode = 0;
  // The announced length of the body as the delegate receives it: the
  // Content-Length, or -1 when the server announced none or sent the body
  // with a content encoding (the connection decodes it, so the decoded
  // length is not known in advance).
  int64_t expectedContentLength = -1;
  // The address that answered, after redirects.
  std::string url;
  // The header fields of the final response in the order received, names
  // as the server spelled them, values without surrounding white space.
  HeaderFields allHeaderFields;

  // The first value of the field (names compare without regard to case);
  // "" when absent.
  std::string valueForHTTPHeaderField(const std::string& field) const;
};

}  // namespace osx
