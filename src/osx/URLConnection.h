#pragma once

#include <memory>

#include "osx/OperationQueue.h"
#include "osx/URLConnectionDelegate.h"
#include "osx/URLRequest.h"

namespace osx {

class URLConnectionTransfer;

// Stand-in for an asynchronous URL connection with a delegate: created not
// started, given a delegate queue, then started. The transfer runs on a
// thread of that queue and the delegate's messages arrive there (see
// URLConnectionDelegate for their order), never on the thread that called
// start().
//
// What the connection does:
// - only http and https addresses are loaded, also as redirect targets;
//   anything else fails with URLErrorUnsupportedURL (a malformed address with
//   URLErrorBadURL);
// - redirects are followed (at most 16); the response message describes the
//   final response; from an https address only https redirects are followed
//   (another target fails with
//   URLErrorAppTransportSecurityRequiresSecureConnection);
// - the attempt fails with URLErrorTimedOut once it has been idle (no bytes
//   moved, connecting included) for longer than the request's time-out
//   interval, and also, once the server has begun to answer, when a whole
//   time-out interval moved fewer bytes than
//   URLConnectionTransfer::kFloorBytesPerSecond per second (a trickle);
// - a status line whose code is not three digits within 100..599 fails with
//   URLErrorBadServerResponse, and a body longer than the request's
//   maxBodyBytes() stops at once with URLErrorDataLengthExceedsMaximum;
// - every content encoding libcurl knows (gzip, deflate, br, zstd) is
//   offered and decoded: the delegate receives the decoded bytes; a request
//   with a Range field asks for the stored bytes ("identity") instead;
// - TLS certificates and host names are verified against the system's store
//   and, added to it, the certificate authorities compiled into a staging
//   build and those of the request's caCertFile() (see
//   CertificateAuthorities); the proxy settings of the environment
//   (http_proxy, https_proxy, no_proxy, ...) are honoured;
// - no conditional request is sent beyond the request's own header fields,
//   and nothing is cached;
// - libcurl is opened when the process's first connection is made (see
//   CurlLibrary); when it cannot be loaded every transfer fails with
//   URLErrorUnknown, its description naming the cause.
//
// Threads: start(), cancel() and the destructor may be called from any
// thread. The connection must not be destroyed from its own delegate
// messages.
class URLConnection {
 public:
  // Copies request; the delegate is borrowed and must outlive the transfer
  // (see cancel()). Nothing starts yet.
  URLConnection(const URLRequest& request, URLConnectionDelegate& delegate);
  // Cancels the transfer and waits until it has stopped.
  ~URLConnection();
  URLConnection(const URLConnection&) = delete;
  URLConnection& operator=(const URLConnection&) = delete;

  // The queue whose thread runs the transfer and delivers the messages. The
  // connection keeps a reference to it. Without one, start() makes a private
  // queue.
  void setDelegateQueue(std::shared_ptr<OperationQueue> queue);
  // Starts the transfer; a second call does nothing.
  void start();
  // Stops the transfer. Once cancel() has returned, no further delegate
  // message arrives (a message already being delivered on the queue thread
  // is waited for, unless cancel() is called from that very message).
  // Repeated calls do nothing.
  void cancel();

 private:
  std::shared_ptr<URLConnectionTransfer> mTransfer;
  std::shared_ptr<OperationQueue> mQueue;
  bool mStarted = false;
};

}  // namespace osx
