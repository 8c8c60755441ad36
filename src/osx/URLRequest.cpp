/*
 * Stores header fields as a flat list of name and value pairs in the order first set, and finds
 * them by linear search without regard to case. Both setters and the getter go through find(), so
 * a name never gets a second entry, and the spelling first used stays when a later call writes it
 * differently.
 */
#include "osx/URLRequest.h"

#include <strings.h>
#include <algorithm>

namespace osx {

namespace {
bool sameField(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}
}  // namespace

URLRequest::URLRequest(const std::string& url, CachePolicy cachePolicy, double timeoutInterval)
    : mURL(url), mCachePolicy(cachePolicy), mTimeoutInterval(timeoutInterval) {}

URLRequest::HeaderFields::iterator URLRequest::find(const std::string& field) {
  return std::find_if(mHeaders.begin(), mHeaders.end(),
                      [&](const auto& h) { return sameField(h.first, field); });
}

URLRequest::HeaderFields::const_iterator URLRequest::find(const std::string& field) const {
  return std::find_if(mHeaders.begin(), mHeaders.end(),
                      [&](const auto& h) { return sameField(h.first, field); });
}

void URLRequest::addValue(const std::string& value, const std::string& field) {
  auto it = find(field);
  if (it == mHeaders.end()) {
    mHeaders.emplace_back(field, value);
  } else if (it->second.empty()) {
    // An empty value is replaced, not extended, so the result has no leading ", ". Adding "a" and
    // then "b" to an empty field gives "a" and then "a, b".
    it->second = value;
  } else {
    it->second += ", " + value;
  }
}

void URLRequest::setValue(const std::string& value, const std::string& field) {
  auto it = find(field);
  if (it == mHeaders.end()) {
    mHeaders.emplace_back(field, value);
  } else {
    it->second = value;
  }
}

std::string URLRequest::valueForHTTPHeaderField(const std::string& field) const {
  auto it = find(field);
  return it == mHeaders.end() ? std::string() : it->second;
}

}  // namespace osx
