#include "download/DownloadPartial.h"

#include <strings.h>

#include <cstdlib>
#include <ios>
#include <sstream>
#include <vector>

#include "files/File.h"
#include "files/RecordText.h"
#include "files/RejectedRecord.h"
#include "http/HTTPRequest.h"
#include "osx/FileSystem.h"

namespace download {

namespace {

std::string fieldOf(const HTTPResponse::HeaderFields& fields, const char* name) {
  for (const auto& [field, value] : fields) {
    if (strcasecmp(field.c_str(), name) == 0) return value;
  }
  return "";
}

// A validator If-Range may carry: a strong ETag, else a Last-Modified date.
std::string validatorOf(const HTTPResponse::HeaderFields& fields) {
  std::string etag = fieldOf(fields, "ETag");
  if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
  return fieldOf(fields, "Last-Modified");
}

bool encoded(const HTTPResponse::HeaderFields& fields) {
  std::string encoding = fieldOf(fields, "Content-Encoding");
  return !encoding.empty() && strcasecmp(encoding.c_str(), "identity") != 0;
}

// A whole decimal number that fits; false for anything else.
bool number(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

// The size of the plain file at path; -1 for anything else (a link is not
// followed: the download would write through it).
int64_t fileSize(const std::string& path) {
  osx::FsInfo info = osx::FileSystem::current().linkStatus(path);
  return info.ok() && info.type == osx::FsInfo::Regular ? info.size : -1;
}

const size_t kMaxRecord = 16 * 1024;
const uint64_t kMaxLength = uint64_t(1) << 62;

// A length as writeValidator() puts it: plain digits, no leading zero.
bool wholeLength(const std::string& text, int64_t& value) {
  uint64_t length = 0;
  if (!recordtext::decimal(text, kMaxLength, length)) return false;
  value = static_cast<int64_t>(length);
  return true;
}
const size_t kMaxValidator = 1024;

// What an If-Range header may carry: visible characters and spaces.
bool headerValue(const std::string& text) {
  if (text.empty() || text.size() > kMaxValidator) return false;
  for (char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// A field "<key> <value>"; false for any other line.
bool field(const std::string& line, const char* key, std::string& value) {
  std::string prefix = std::string(key) + " ";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  value = line.substr(prefix.size());
  return true;
}

}  // namespace

DownloadPartial::DownloadPartial(const std::string& destination, const std::string& url)
    : mUrl(url),
      mPartialPath(destination + ".partial"),
      mValidatorPath(destination + ".validator") {}

uint64_t DownloadPartial::prepare() {
  mRejection.clear();
  int64_t size = fileSize(mPartialPath);
  if (size > 0 && readValidator() && (mLength < 0 || size < mLength)) {
    return static_cast<uint64_t>(size);
  }
  discard();
  return 0;
}

void DownloadPartial::addHeaders(HTTPRequest& request, uint64_t kept) const {
  if (kept == 0) return;
  request.setHeader("Range", "bytes=" + std::to_string(kept) + "-");
  request.setHeader("If-Range", mValidator);
}

bool DownloadPartial::accept(int code, const HTTPResponse::HeaderFields& fields, uint64_t kept) {
  if (code == 206) {
    return kept > 0 && !encoded(fields) && continues(fieldOf(fields, "Content-Range"), kept);
  }
  if (code != 200) return kept == 0;  // an error answer is judged by its status
  if (kept > 0) return false;         // the whole resource again: start over
  std::string validator = encoded(fields) ? "" : validatorOf(fields);
  int64_t length = -1;
  if (!number(fieldOf(fields, "Content-Length"), length)) length = -1;
  if (validator.empty() || !writeValidator(validator, length)) File(mValidatorPath).remove();
  return true;
}

// "bytes FIRST-LAST/TOTAL" with FIRST the kept size, LAST the end of the
// resource and TOTAL the recorded length when one was recorded.
bool DownloadPartial::continues(const std::string& contentRange, uint64_t kept) const {
  std::string prefix = "bytes ";
  if (contentRange.compare(0, prefix.size(), prefix) != 0) return false;
  std::string rest = contentRange.substr(prefix.size());
  size_t dash = rest.find('-'), slash = rest.find('/');
  if (dash == std::string::npos || slash == std::string::npos || slash < dash) return false;
  int64_t first = 0, last = 0, total = 0;
  if (!number(rest.substr(0, dash), first) ||
      !number(rest.substr(dash + 1, slash - dash - 1), last)) {
    return false;
  }
  bool totalKnown = number(rest.substr(slash + 1), total);
  if (first != static_cast<int64_t>(kept) || last < first) return false;
  if (totalKnown && last != total - 1) return false;
  return !(totalKnown && mLength >= 0 && total != mLength);
}

void DownloadPartial::discard() {
  File(mPartialPath).remove();
  File(mValidatorPath).remove();
  mValidator.clear();
  mLength = -1;
}

void DownloadPartial::forgetValidator() { File(mValidatorPath).remove(); }

// The three lines writeValidator() puts, in its order. A record for another
// address is whole but of no use; anything else is set aside.
bool DownloadPartial::readValidator() {
  recordtext::Reading reading = recordtext::read(mValidatorPath, kMaxRecord);
  if (reading.state == recordtext::Reading::Absent) return false;
  std::vector<std::string> lines;
  std::string url, validator, length;
  int64_t value = -1;
  bool whole = reading.state == recordtext::Reading::Read &&
               recordtext::lines(reading.content, 3, lines) && lines.size() == 3 &&
               field(lines[0], "url", url) && field(lines[1], "validator", validator) &&
               field(lines[2], "length", length) && recordtext::plainText(url, 8192) &&
               headerValue(validator) && (length == "-1" || wholeLength(length, value));
  if (!whole) {
    mRejection = rejectedrecord::setAside(
        mValidatorPath, reading.fault.empty() ? "not a download validator" : reading.fault);
    return false;
  }
  if (url != mUrl) return false;
  mValidator = validator;
  mLength = length == "-1" ? -1 : value;
  return true;
}

// Written under a temporary name and then moved in place of the old, so a
// kill leaves a whole record or none (and no record means a fresh start).
// The temporary file is made anew, never opened through a link.
bool DownloadPartial::writeValidator(const std::string& validator, int64_t length) {
  if (!headerValue(validator) || !recordtext::plainText(mUrl, 8192)) return false;
  std::string text =
      "url " + mUrl + "\nvalidator " + validator + "\nlength " + std::to_string(length) + "\n";
  osx::FsAtomicWriteOptions options;
  options.temporarySuffix = ".new";
  options.durable = false;
  if (!osx::FileSystem::current().writeAtomically(mValidatorPath, text, options).ok()) return false;
  mValidator = validator;
  mLength = length;
  return true;
}

}  // namespace download
