/*
 * Keeps the settings of one request and forwards sending, aborting and the time-out to the
 * transport object that the constructor creates.
 */
#include "http/HTTPRequest.h"

#include "http/HTTPRequestInternalOSX.h"

#include <strings.h>

HTTPRequest::HTTPRequest(const std::string& url)
    : mURL(url), mContentType("text/plain"), mRequestMethod(GET), mNumberOfTries(1) {
  // castRequestAs does not check the type, so the class created here must be the one named in the
  // casts below.
  mInternal = std::make_unique<HTTPRequestInternalOSX>(*this);
}

HTTPRequest::~HTTPRequest() = default;

void HTTPRequest::setTimeOut(unsigned int milliseconds) {
  castRequestAs<HTTPRequestInternalOSX>().setTimeOut(milliseconds);
}

void HTTPRequest::setHeader(const std::string& field, const std::string& value) {
  for (auto& [name, old] : mHeaders) {
    // Header names ignore case: setting "range" after "Range" changes the value but keeps the
    // first spelling and position.
    if (strcasecmp(name.c_str(), field.c_str()) == 0) {
      old = value;
      return;
    }
  }
  mHeaders.emplace_back(field, value);
}

void HTTPRequest::setOutputStream(std::ostream& out) { mResponse.setOutputStream(out); }

void HTTPRequest::send() { castRequestAs<HTTPRequestInternalOSX>().send(); }

void HTTPRequest::abort() { castRequestAs<HTTPRequestInternalOSX>().abort(); }

void HTTPRequest::onProgressCallback(uint64_t received, uint64_t total) {
  // Calling an empty std::function would throw, hence the test.
  if (mOnProgress) mOnProgress(received, total);
}

std::string HTTPRequest::getVerbAsString() const {
  switch (mRequestMethod) {
    case GET:
      return "GET";
    case POST:
      return "POST";
    case PUT:
      return "PUT";
    case DELETE:
      return "DELETE";
  }
  return "None";
}

std::string HTTPRequest::getCookieDataAsString() const {
  std::string text;
  for (const auto& [name, value] : mCookies) {
    // Each pair adds at least "=;", so text is empty only before the first one.
    if (!text.empty()) text += " ";
    text += name + "=" + value + ";";
  }
  return text;
}
