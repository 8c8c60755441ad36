/*
 * Builds up one header block from single lines: a status line resets the fields and the status,
 * and other lines add fields until an empty line ends the block.
 */
#include "osx/URLResponseHeaders.h"

#include <strings.h>

#include <cctype>

namespace osx {

namespace {

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int URLResponseHeaders::parseStatusLine(const std::string& line) {
  if (line.size() < 5 || strncasecmp(line.c_str(), "HTTP/", 5) != 0) return -1;
  size_t space = line.find(' ');
  // Three characters must follow the space. "HTTP/2 200" has its space at 6 and size 10, so 6 + 4
  // just fits.
  if (space == std::string::npos || space + 4 > line.size()) return -1;
  const char* code = line.c_str() + space + 1;
  if (!isDigit(code[0]) || !isDigit(code[1]) || !isDigit(code[2])) return -1;
  // When the line ends after the code, this reads the terminator of c_str(), which is within
  // bounds.
  char after = code[3];
  if (after != '\0' && after != ' ' && after != '\r' && after != '\n') return -1;
  int value = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  return value >= 100 && value <= 599 ? value : -1;
}

bool URLResponseHeaders::addLine(const char* data, size_t length) {
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return true;
  if (strncasecmp(line.c_str(), "HTTP/", 5) == 0) {
    // Cleared even when the new status line turns out malformed, so fields of an earlier response
    // never mix with this one.
    mFields.clear();
    mStatusLine = line;
    mStatus = parseStatusLine(line);
    return false;
  }
  addField(line);
  return false;
}

void URLResponseHeaders::addField(const std::string& line) {
  size_t colon = line.find(':');
  // A line without a colon, or with nothing before it, is dropped without ending the block.
  if (colon == std::string::npos || colon == 0) return;
  mFields.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
}

}  // namespace osx
