#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace osx {

// Stand-in for a mutable URL request: the address, the cache policy, the
// time-out interval, the header fields, the method and the body of an HTTP
// request. A plain value; used from one thread at a time. A connection takes
// a copy when it is created.
class URLRequest {
 public:
  enum CachePolicy {
    UseProtocolCachePolicy = 0,
    // Loads from the origin and sends no conditional request.
    ReloadIgnoringLocalCacheData = 1,
  };
  using HeaderFields = std::vector<std::pair<std::string, std::string>>;

  // timeoutInterval in seconds: how long the connection may stay idle.
  URLRequest(const std::string& url, CachePolicy cachePolicy, double timeoutInterval);

  const std::string& url() const { return mURL; }
  CachePolicy cachePolicy() const { return mCachePolicy; }

  // An attempt fails with URLErrorTimedOut when no bytes have moved for
  // longer than this many seconds, connecting included. A value of 0 or less
  // stands for the default of 60 seconds.
  void setTimeoutInterval(double seconds) { mTimeoutInterval = seconds; }
  double timeoutInterval() const { return mTimeoutInterval; }

  // Adds value to the field: a field that already has a value gets ", " and
  // value appended. Field names compare without regard to case.
  void addValue(const std::string& value, const std::string& field);
  // Replaces the field's value (or adds the field).
  void setValue(const std::string& value, const std::string& field);
  // The field's value; "" when the field is not set.
  std::string valueForHTTPHeaderField(const std::string& field) const;
  // Every field in the order first set, with the spelling first used.
  const HeaderFields& allHTTPHeaderFields() const { return mHeaders; }

  // The longest body the connection accepts, counted in the bytes handed
  // to the delegate (decoded). A longer body stops the transfer at once
  // with URLErrorDataLengthExceedsMaximum. No limit by default.
  void setMaxBodyBytes(uint64_t bytes) { mMaxBodyBytes = bytes; }
  uint64_t maxBodyBytes() const { return mMaxBodyBytes; }
  // A PEM file of certificate authorities trusted for this request besides
  // the system's store ("" for the system store alone, the default).
  void setCACertFile(const std::string& path) { mCACertFile = path; }
  const std::string& caCertFile() const { return mCACertFile; }

  void setHTTPMethod(const std::string& method) { mMethod = method; }
  const std::string& httpMethod() const { return mMethod; }
  void setHTTPBody(const std::string& bytes) { mBody = bytes; }
  const std::string& httpBody() const { return mBody; }

 private:
  HeaderFields::iterator find(const std::string& field);
  HeaderFields::const_iterator find(const std::string& field) const;

  std::string mURL;
  CachePolicy mCachePolicy;
  double mTimeoutInterval;
  HeaderFields mHeaders;
  uint64_t mMaxBodyBytes = std::numeric_limits<uint64_t>::max();
  std::string mCACertFile;
  std::string mMethod = "GET";
  std::string mBody;
};

}  // namespace osx
