/*
 * Lets a cut download go on from the bytes already on disk. prepare() comes first: it loads the
 * saved validator and length into the object, and the size it answers is passed as kept to
 * addHeaders() and accept(). accept() checks a 206 against that loaded state or, for a fresh 200,
 * saves a new record for a later prepare(). A partial or record that prepare() cannot use ends in
 * discard(), which clears disk and memory alike.
 */
#include "tasks/DownloadPartial.h"

#include <strings.h>

#include <cstdlib>
#include <ios>
#include <sstream>

#include "files/File.h"
#include "http/HTTPRequest.h"

namespace {

// The first match wins; an absent field and an empty one both give "".
std::string fieldOf(const HTTPResponse::HeaderFields& fields, const char* name) {
  for (const auto& [field, value] : fields) {
    if (strcasecmp(field.c_str(), name) == 0) return value;
  }
  return "";
}

// A validator If-Range may carry: a strong ETag, else a Last-Modified date.
std::string validatorOf(const HTTPResponse::HeaderFields& fields) {
  std::string etag = fieldOf(fields, "ETag");
  // A weak tag ("W/") may stay the same while the bytes differ, so it cannot vouch for joining two
  // parts.
  if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
  return fieldOf(fields, "Last-Modified");
}

bool encoded(const HTTPResponse::HeaderFields& fields) {
  std::string encoding = fieldOf(fields, "Content-Encoding");
  return !encoding.empty() && strcasecmp(encoding.c_str(), "identity") != 0;
}

// A whole decimal number that fits; false for anything else.
bool number(const std::string& text, int64_t& value) {
  // Eighteen digits stay below the int64_t limit of about 9.2e18, so strtoll cannot overflow; a
  // sign or a space is refused too.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

int64_t fileSize(const std::string& path) {
  File file(path);
  if (!file.isFile()) return -1;
  file.openFile(std::ios::in | std::ios::binary | std::ios::ate);
  return file.isFileOpen() ? static_cast<int64_t>(file.stream().tellg()) : -1;
}

}  // namespace

DownloadPartial::DownloadPartial(const std::string& destination, const std::string& url)
    : mUrl(url),
      mPartialPath(destination + ".partial"),
      mValidatorPath(destination + ".validator") {}

uint64_t DownloadPartial::prepare() {
  int64_t size = fileSize(mPartialPath);
  // readValidator() must run before the length test because it fills mLength. A partial as long as
  // the recorded length, say 1000 of 1000 bytes, is dropped: no byte is left for a range to ask
  // for.
  if (size > 0 && readValidator() && (mLength < 0 || size < mLength)) {
    return static_cast<uint64_t>(size);
  }
  discard();
  return 0;
}

void DownloadPartial::addHeaders(HTTPRequest& request, uint64_t kept) const {
  if (kept == 0) return;
  request.setHeader("Range", "bytes=" + std::to_string(kept) + "-");
  // If the resource has changed, If-Range makes the server send all of it as a 200, which accept()
  // refuses while bytes are kept.
  request.setHeader("If-Range", mValidator);
}

bool DownloadPartial::accept(int code, const HTTPResponse::HeaderFields& fields, uint64_t kept) {
  if (code == 206) {
    return kept > 0 && !encoded(fields) && continues(fieldOf(fields, "Content-Range"), kept);
  }
  if (code != 200) return kept == 0;  // an error answer is judged by its status
  if (kept > 0) return false;         // the whole resource again: start over
  // An encoded body gets no record, so the next prepare() starts from zero.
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
  // A total of "*" is no number and counts as unknown. With 500 bytes kept, "bytes 500-999/1000"
  // passes: first is 500 and last is 1000 - 1.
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

bool DownloadPartial::readValidator() {
  File file(mValidatorPath);
  if (!file.isFile()) return false;
  file.openFile(std::ios::in | std::ios::binary);
  if (!file.isFileOpen()) return false;
  std::string line, url, validator, length;
  while (std::getline(file.stream(), line)) {
    if (line.rfind("url ", 0) == 0) url = line.substr(4);
    if (line.rfind("validator ", 0) == 0) validator = line.substr(10);
    if (line.rfind("length ", 0) == 0) length = line.substr(7);
  }
  int64_t value = -1;
  if (url != mUrl || validator.empty()) return false;
  mValidator = validator;
  // number() refuses the sign, so "-1" is matched by itself; -2 marks an unreadable length and
  // makes the record unusable.
  mLength = length == "-1" ? -1 : (number(length, value) ? value : -2);
  return mLength != -2;
}

// Written under a temporary name and then moved in place of the old, so a
// kill leaves a whole record or none (and no record means a fresh start).
bool DownloadPartial::writeValidator(const std::string& validator, int64_t length) {
  // The record is read back line by line, so a line break inside the validator would garble it.
  if (validator.find_first_of("\r\n") != std::string::npos) return false;
  std::string temporary = mValidatorPath + ".new";
  {
    File file(temporary);
    file.openFile(std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file.isFileOpen()) return false;
    file.stream() << "url " << mUrl << "\nvalidator " << validator << "\nlength " << length << "\n";
    // Flushing brings a write error to light before the old record is removed.
    file.stream().flush();
    if (!file.stream()) return false;
  }
  mValidator = validator;
  mLength = length;
  File(mValidatorPath).remove();
  return File(temporary).move(mValidatorPath);
}
