/*
 * Loads a small file whole into a Reading and supplies strict checks for fields parsed out of
 * text. read() looks at the name first, then opens it and copies in pieces, and reports failures
 * through the state and fault text. The checks do not depend on it: the name checks rest on
 * plainText, and signedDecimal strips the sign and leaves the digits to decimal.
 */
#include "files/RecordText.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace recordtext {
namespace {

osx::FileSystem& fs() { return osx::FileSystem::current(); }

const std::size_t kMaxName = 4096;
const std::size_t kMaxComponent = 255;

bool control(unsigned char c) { return c < 0x20 || c == 0x7f; }

Reading unfit(const std::string& fault) {
  Reading reading;
  reading.state = Reading::Unfit;
  reading.fault = fault;
  return reading;
}

}  // namespace

Reading read(const std::string& path, std::size_t limit) {
  osx::FsInfo info = fs().linkStatus(path);
  if (!info.ok()) {
    return info.error == ENOENT ? Reading{}
                                : unfit(std::string("unreadable: ") + std::strerror(info.error));
  }
  if (info.type == osx::FsInfo::Link) return unfit("a symbolic link");
  if (info.type != osx::FsInfo::Regular) return unfit("not a plain file");
  if (info.size < 0 || static_cast<std::uint64_t>(info.size) > limit) {
    return unfit("larger than " + std::to_string(limit) + " bytes");
  }
  // kFsNoFollow covers a link put at the name after linkStatus looked. A file gone by now counts
  // as Absent, just as if the first look had missed it.
  osx::FsHandle in = fs().open(path, osx::kFsRead | osx::kFsNoFollow, 0);
  if (!in.ok()) {
    if (in.error == ENOENT) return Reading{};
    return unfit(std::string("unreadable: ") + std::strerror(in.error));
  }
  Reading reading;
  reading.state = Reading::Read;
  reading.info = info;
  char buffer[1 << 14];
  int error = 0;
  while (true) {
    osx::FsSize got = fs().read(in.fd, buffer, sizeof buffer);
    if (!got.ok()) error = got.error;
    if (error != 0 || got.size == 0) break;
    reading.content.append(buffer, got.size);
    // Content overshoots limit by at most one buffer: with a limit of 100, a file grown to 50000
    // bytes stops after the first piece. Leaving by break lets the single close below run.
    if (reading.content.size() > limit) break;  // grew since it was looked at
  }
  fs().close(in.fd);
  if (error != 0) return unfit(std::string("unreadable: ") + std::strerror(error));
  if (reading.content.size() > limit)
    return unfit("larger than " + std::to_string(limit) + " bytes");
  return reading;
}

bool plainText(const std::string& text, std::size_t limit, bool allowTab) {
  if (text.size() > limit) return false;
  for (char c : text) {
    // Bytes from 0x80 up pass, so UTF-8 text is accepted; limit counts bytes, not characters.
    if (control(static_cast<unsigned char>(c)) && !(allowTab && c == '\t')) return false;
  }
  return true;
}

bool decimal(const std::string& text, std::uint64_t max, std::uint64_t& value) {
  // Twenty digits is the longest a 64-bit number gets (18446744073709551615).
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
  std::uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (result > (max - digit) / 10) return false;
    result = result * 10 + digit;
  }
  // Set only after the whole text has passed, so a refused text leaves value untouched.
  value = result;
  return true;
}

bool signedDecimal(const std::string& text, std::int64_t max, std::int64_t& value) {
  bool negative = !text.empty() && text[0] == '-';
  std::uint64_t magnitude = 0;
  if (max < 0 ||
      !decimal(negative ? text.substr(1) : text, static_cast<std::uint64_t>(max), magnitude)) {
    return false;
  }
  // "-0" is refused so that zero has a single spelling.
  if (negative && magnitude == 0) return false;
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

bool relativeName(const std::string& name) {
  if (name.empty() || name.size() > kMaxName || !plainText(name, kMaxName)) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = name.find('/', start);
    std::size_t end = slash == std::string::npos ? name.size() : slash;
    std::size_t length = end - start;
    // Empty components end here: "a//b", "/a" and also "a/", where start is 2, the name's size,
    // and length is 0.
    if (length == 0 || length > kMaxComponent) return false;
    if (name.compare(start, length, ".") == 0 || name.compare(start, length, "..") == 0) {
      return false;
    }
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

bool absoluteName(const std::string& name) {
  return name.size() > 1 && name[0] == '/' && relativeName(name.substr(1));
}

bool lines(const std::string& text, std::size_t maxLines, std::vector<std::string>& out) {
  out.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t newline = text.find('\n', start);
    // Text after the last '\n' fails, but out keeps the lines split so far; empty text succeeds
    // with none.
    if (newline == std::string::npos || out.size() == maxLines) return false;
    out.push_back(text.substr(start, newline - start));
    start = newline + 1;
  }
  return true;
}

}  // namespace recordtext
