/*
 * Opens the log and writes the byte-order mark at once, ahead of anything streamed in later; a
 * disabled log leaves its stream closed.
 */
#include "files/LogFile.h"

LogFile::LogFile(const std::string& path, bool append, bool disabled)
    : mFile(path), mEnabled(!disabled) {
  if (!mEnabled) return;
  std::ios_base::openmode mode = std::ios_base::out | std::ios_base::binary;
  if (append) mode |= std::ios_base::app;
  mFile.openFile(mode);
  static const char bom[] = {'\xEF', '\xBB', '\xBF'};
  mFile.write(bom, sizeof(bom));
  mFile.flush();
}

std::ostream& LogFile::writeLine(const std::string& line) { return *this << line; }
