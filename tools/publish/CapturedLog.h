#pragma once

// A native log for the publisher's unpack checks: the unpackers write to a
// LogFile in a private temporary file; close() answers its text, finish()
// copies it to standard error, and both tell through reportsSuccess whether
// the unpack ended with "Unpack successful". One object per unpack, on one
// thread.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "files/LogFile.h"

class CapturedLog {
 public:
  CapturedLog() : mPath(uniquePath()), mLog(std::make_unique<LogFile>(mPath, false, false)) {}
  ~CapturedLog() {
    mLog.reset();
    std::error_code ignored;
    std::filesystem::remove(mPath, ignored);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  LogFile& log() { return *mLog; }

  // Closes the log and answers its text without the byte-order mark.
  std::string close() {
    mLog.reset();
    return readText();
  }

  // Closes the log, writes its lines to standard error and answers true
  // when the last line is "Unpack successful".
  bool finish() {
    std::string text = close();
    std::cerr << text << std::flush;
    return reportsSuccess(text);
  }

  // True when the unpackers' log text ends with the line "Unpack successful".
  static bool reportsSuccess(const std::string& text) {
    const std::string success = "Unpack successful\n";
    return text.size() >= success.size() &&
           text.compare(text.size() - success.size(), success.size(), success) == 0;
  }

 private:
  static std::string uniquePath() {
    std::random_device random;
    std::string name =
        "fernwatch-publish-" + std::to_string(random()) + "-" + std::to_string(random()) + ".log";
    return (std::filesystem::temp_directory_path() / name).string();
  }

  // The log's text without its byte-order mark.
  std::string readText() const {
    std::ifstream in(mPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return text;
  }

  std::string mPath;
  std::unique_ptr<LogFile> mLog;
};
