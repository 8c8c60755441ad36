/*
 * Finds the release name at the end of a program file by searching its last 256 bytes, and answers
 * "" for whatever fails along the way.
 */
#include "files/ReleaseStamp.h"

#include <fstream>

namespace {

const char* const kStampStart = "\nFERNWATCH-RELEASE ";
// A stamp is a short name: the tail read holds the whole of one.
const std::streamoff kTail = 256;

}  // namespace

std::string releaseStampOf(const std::string& program) {
  std::ifstream in(program, std::ios::binary);
  if (!in) return "";
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size <= 0) return "";
  std::streamoff start = size > kTail ? size - kTail : 0;
  in.seekg(start);
  std::string tail(static_cast<size_t>(size - start), '\0');
  if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return "";
  // The last match counts, since the image itself may hold the same text. The file must also end
  // in '\n', so bytes appended after the stamp hide it.
  size_t at = tail.rfind(kStampStart);
  if (at == std::string::npos || tail.back() != '\n') return "";
  std::string name = tail.substr(at + std::char_traits<char>::length(kStampStart));
  name.pop_back();
  if (name.empty() || name.find_first_of("\n\r \t") != std::string::npos) return "";
  return name;
}
