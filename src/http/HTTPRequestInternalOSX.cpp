#include "http/HTTPRequestInternalOSX.h"

#include "http/HTTPRequest.h"
#include "http/IOSHttpRequestGlue.h"

HTTPRequestInternalOSX::HTTPRequestInternalOSX(HTTPRequest& request)
    : mRequest(request), mTimeout(30000) {
  mGlue = std::make_unique<IOSHttpRequestGlue>(*this, request.getURL());
  setTimeOut(30000);
}

HTTPRequestInternalOSX::~HTTPRequestInternalOSX() { mGlue.reset(); }

void HTTPRequestInternalOSX::send() {
  mRequest.setResponseStatus(HTTPResponse::InProgress);
  prepareRequest();
  mGlue->send();
}

void HTTPRequestInternalOSX::abort() {
  if (mGlue) mGlue->abort();
}

void HTTPRequestInternalOSX::setTimeOut(unsigned int milliseconds) {
  mTimeout = milliseconds;
  mGlue->setTimeout(milliseconds);
}

// Cookie (replaced, set even when empty), Content-Type (added), the method,
// the body when there is one, the caller's own fields (replaced), the body
// limit and the CA file.
void HTTPRequestInternalOSX::prepareRequest() {
  osx::URLRequest& platformRequest = mGlue->urlRequest();
  platformRequest.setValue(mRequest.getCookieDataAsString(), "Cookie");
  platformRequest.addValue(mRequest.getRequestContentType(), "Content-Type");
  platformRequest.setHTTPMethod(mRequest.getVerbAsString());
  if (!mRequest.getRequestBody().empty()) platformRequest.setHTTPBody(mRequest.getRequestBody());
  for (const auto& [field, value] : mRequest.getHeaders()) platformRequest.setValue(value, field);
  platformRequest.setMaxBodyBytes(mRequest.getMaxBodyBytes());
  platformRequest.setCACertFile(mRequest.getCaCertFile());
}
