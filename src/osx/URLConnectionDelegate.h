#pragma once

#include <cstddef>

#include "osx/URLError.h"
#include "osx/URLResponse.h"

namespace osx {

class URLConnection;

// Receives the messages of a URLConnection. They arrive one at a time on a
// thread of the connection's delegate queue, never on the thread that
// started the connection, in this order: at most one response, any number of
// data chunks, then exactly one of finished or failed. Once the connection's
// cancel() has returned no further message arrives. A delegate must outlive
// the connections it is given to, or cancel them first.
class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate() = default;

  virtual void connectionDidReceiveResponse(URLConnection& connection,
                                            const URLResponse& response) = 0;
  // bytes is valid only during the call.
  virtual void connectionDidReceiveData(URLConnection& connection, const char* bytes,
                                        size_t length) = 0;
  virtual void connectionDidFinishLoading(URLConnection& connection) = 0;
  virtual void connectionDidFailWithError(URLConnection& connection, const URLError& error) = 0;
};

}  // namespace osx
