/*
 * Translates libcurl result codes into URL errors, grouping several codes under one where the
 * caller needs no finer distinction, and takes the description from libcurl's own text.
 */
#include "osx/URLConnectionErrors.h"

#include <curl/curl.h>

#include "osx/CurlLibrary.h"

namespace osx {

namespace {
int codeFor(CURLcode code) {
  switch (code) {
    // The transfer's errorFor may replace this code, since libcurl also uses it for refused
    // redirects and for answers that are not HTTP.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return URLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT:
      return URLErrorBadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return URLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return URLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
      return URLErrorTimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return URLErrorNetworkConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS:
      return URLErrorHTTPTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_RANGE_ERROR:
      return URLErrorBadServerResponse;
    case CURLE_BAD_CONTENT_ENCODING:
      return URLErrorCannotDecodeContentData;
    case CURLE_FILESIZE_EXCEEDED:
      return URLErrorDataLengthExceedsMaximum;
    case CURLE_PEER_FAILED_VERIFICATION:
      return URLErrorServerCertificateUntrusted;
    case CURLE_SSL_CERTPROBLEM:
      return URLErrorClientCertificateRejected;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_USE_SSL_FAILED:
      return URLErrorSecureConnectionFailed;
    // The transfer's drive also starts from this code, and so returns it when a cancel ends its
    // loop.
    case CURLE_ABORTED_BY_CALLBACK:
      return URLErrorCancelled;
    // Includes CURLE_WRITE_ERROR, which libcurl reports when a body or header callback stops the
    // transfer; the transfer's own recorded error then takes precedence over this one.
    default:
      return URLErrorUnknown;
  }
}
}  // namespace

URLError urlErrorForCurlCode(int curlCode, const CurlLibrary& curl) {
  CURLcode code = static_cast<CURLcode>(curlCode);
  return URLError{codeFor(code), curl.easy_strerror(code)};
}

}  // namespace osx
