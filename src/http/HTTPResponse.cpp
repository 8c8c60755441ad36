/*
 * Keeps the output stream restartable across attempts and turns the stored outcome into text. The
 * position saved by markOutputStart() is what rewindOutput() returns to, so the mark has to come
 * first. describeProblem() picks its wording by status, and consults the failure kind and detail
 * only for Failed.
 */
#include "http/HTTPResponse.h"

#include <strings.h>

#include "http/HTTPStatus.h"

HTTPResponse::HTTPResponse() : mOutputStream(&mBody) {}

void HTTPResponse::markOutputStart() {
  // The -1 stored for the own body equals what tellp() answers on failure; rewindOutput() tests
  // for the own body first, so the two cases stay apart.
  mOutputStart = mOutputStream == &mBody ? std::streampos(-1) : mOutputStream->tellp();
}

void HTTPResponse::rewindOutput() {
  if (mOutputStream == &mBody) {
    mBody.str(std::string());
    // str() replaces the text but leaves the error flags, which would make later writes fail.
    mBody.clear();
    return;
  }
  if (mOutputStart == std::streampos(-1)) return;
  // Must precede seekp(), which does not move a stream whose fail bit is set.
  mOutputStream->clear();
  mOutputStream->seekp(mOutputStart);
}

std::string HTTPResponse::getHeader(const std::string& field) const {
  for (const auto& [name, value] : mHeaders) {
    if (strcasecmp(name.c_str(), field.c_str()) == 0) return value;
  }
  return "";
}

std::string HTTPResponse::failureName(Failure failure) {
  switch (failure) {
    case NoFailure:
      return "";
    case NameNotFound:
      return "host name not resolved";
    case ConnectionRefused:
      return "connection refused";
    case TimedOut:
      return "timed out";
    case CertificateUntrusted:
      return "TLS certificate not trusted";
    case SecureConnectionFailed:
      return "TLS connection failed";
    case InsecureRedirect:
      return "redirect from https to an insecure address refused";
    case UnsupportedAddress:
      return "not an http or https address";
    case ConnectionLost:
      return "connection lost";
    case BadResponse:
      return "bad server response";
    case BodyTooLarge:
      return "body too large";
    case DeadlineReached:
      return "deadline reached";
    case ResponseRefused:
      return "response refused";
    case OtherFailure:
      break;
  }
  return "transfer failed";
}

std::string HTTPResponse::describeProblem() const {
  switch (getStatus()) {
    case Finished:
      // A finished 302 gives "", a finished 404 gives "HTTP 404 Not Found".
      return getResponseCode() < 400 ? "" : httpStatusText(getResponseCode());
    case Aborted:
      return "aborted";
    case NotStarted:
    case InProgress:
      return "no attempt made";
    case Failed:
      break;
  }
  std::string text = failureName(getFailure());
  if (!mFailureDetail.empty()) text += ": " + mFailureDetail;
  return text;
}
