#pragma once

#include <cstdint>
#include <string>

#include "http/HTTPResponse.h"

class HTTPRequest;

namespace download {

// What a cut download keeps so that the next attempt, or the next start,
// continues where it stopped. Beside the destination D:
//
// - "D.partial": the bytes received so far, in order from the first;
// - "D.validator": three lines, "url <address>", "validator <ETag or
//   Last-Modified>" and "length <size of the whole resource, -1 unknown>",
//   written when a full (200) answer with a strong ETag or a Last-Modified
//   begins, before its first byte.
//
// Neither name is one the installation steps clean up, and a verified
// download leaves neither behind. A partial is continued only when the
// validator names the same address, and only from an answer 206 whose
// Content-Range starts exactly where the partial ends (and whose total, when
// both are known, is the one recorded); on any doubt both files go and the
// download starts from zero. A partial that is not a plain file (a link) is
// never continued or written through. A validator file that is not three
// such lines (a validator of visible characters only, a plain length), or
// not a plain file, is moved aside (rejectedrecord; rejection() holds the
// line for the log) and the download starts from zero.
//
// A plain object of one download attempt loop; accept() is called on a
// transport thread while the attempt's thread waits in send(). Failures are
// answers (false, 0), never exceptions.
class DownloadPartial {
 public:
  DownloadPartial(const std::string& destination, const std::string& url);

  const std::string& path() const { return mPartialPath; }
  const std::string& validatorPath() const { return mValidatorPath; }

  // Reads what is kept and answers the bytes an attempt may continue from;
  // 0 when there is nothing usable, after removing both files.
  uint64_t prepare();
  // The log line of a validator file the last prepare() set aside; "" when
  // it set none aside.
  const std::string& rejection() const { return mRejection; }
  // Adds "Range: bytes=N-" and "If-Range" to a request that continues from
  // kept bytes (see prepare); nothing for a fresh start.
  void addHeaders(HTTPRequest& request, uint64_t kept) const;
  // Decides on an answer's header, before any of its body: true for a 200
  // (recording its validator, or forgetting the old one when it has none)
  // and for a 206 that continues the kept bytes exactly; false otherwise,
  // and the caller starts again from zero.
  bool accept(int code, const HTTPResponse::HeaderFields& fields, uint64_t kept);
  // Removes both files.
  void discard();
  // Forgets the validator only (a verified download moved away).
  void forgetValidator();

 private:
  bool readValidator();
  bool writeValidator(const std::string& validator, int64_t length);
  bool continues(const std::string& contentRange, uint64_t kept) const;

  std::string mUrl;
  std::string mPartialPath;
  std::string mValidatorPath;
  std::string mValidator;
  int64_t mLength = -1;
  std::string mRejection;
};

}  // namespace download
