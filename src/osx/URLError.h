#pragma once

#include <string>

namespace osx {

// Error codes of the URL loading system, numbered as the platform numbers
// them.
enum URLErrorCode {
  URLErrorUnknown = -1,
  URLErrorCancelled = -999,
  URLErrorBadURL = -1000,
  URLErrorTimedOut = -1001,
  URLErrorUnsupportedURL = -1002,
  URLErrorCannotFindHost = -1003,
  URLErrorCannotConnectToHost = -1004,
  URLErrorNetworkConnectionLost = -1005,
  URLErrorHTTPTooManyRedirects = -1007,
  URLErrorResourceUnavailable = -1008,
  URLErrorBadServerResponse = -1011,
  URLErrorAppTransportSecurityRequiresSecureConnection = -1022,
  URLErrorCannotDecodeContentData = -1016,
  URLErrorDataLengthExceedsMaximum = -1103,
  URLErrorSecureConnectionFailed = -1200,
  URLErrorServerCertificateUntrusted = -1202,
  URLErrorClientCertificateRejected = -1205,
};

// Why a connection failed: one of the codes above and a text for people
// (libcurl's own explanation where it gave one, for example the reason a
// certificate was not trusted).
struct URLError {
  int code = URLErrorUnknown;
  std::string description;
};

}  // namespace osx
