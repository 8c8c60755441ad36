#pragma once

#include <ostream>
#include <string>

#include "files/File.h"

// The native log: a UTF-8 text file that starts with a byte-order mark and
// holds plain lines. A line is written by streaming items into the log and
// ending with std::endl; the first item is flushed at once, the line end by
// std::endl, so the file is complete up to the last line when the process
// ends abruptly.
//
// A disabled log opens nothing and writes nothing. A log that cannot be
// opened behaves like an open one whose writes fail silently.
//
// Not thread-safe: callers keep writes on one thread at a time.
class LogFile {
 public:
  LogFile(const std::string& path, bool append, bool disabled);
  virtual ~LogFile() = default;

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  template <class T>
  std::ostream& operator<<(const T& value) {
    std::ostream& out = mFile.stream();
    if (mEnabled) {
      out << value;
      out.flush();
    }
    return out;
  }

  // Same as operator<<(line): no line end is added.
  virtual std::ostream& writeLine(const std::string& line);

 private:
  File mFile;
  bool mEnabled;
};
