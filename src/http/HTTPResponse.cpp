#include "http/HTTPResponse.h"

HTTPResponse::HTTPResponse() : mOutputStream(&mBody) {}

void HTTPResponse::markOutputStart() {
  mOutputStart = mOutputStream == &mBody ? std::streampos(-1) : mOutputStream->tellp();
}

void HTTPResponse::rewindOutput() {
  if (mOutputStream == &mBody) {
    mBody.str(std::string());
    mBody.clear();
    return;
  }
  if (mOutputStart == std::streampos(-1)) return;
  mOutputStream->clear();
  mOutputStream->seekp(mOutputStart);
}
