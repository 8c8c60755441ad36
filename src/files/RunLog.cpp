/*
 * Starts a run's log by moving the old one away, opening a new one and writing a header line with
 * the UTC start time.
 */
#include "files/RunLog.h"

#include <ctime>

#include "osx/FileSystem.h"

std::string runLogHeader(const std::string& title, std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  char text[32] = "";
  if (gmtime_r(&seconds, &utc) == nullptr ||
      std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &utc) == 0) {
    return title + ", run started at an unknown time";
  }
  return title + ", run started " + text + " UTC";
}

std::unique_ptr<LogFile> openRunLog(const std::string& path, const std::string& previousPath,
                                    const std::string& title) {
  // Must come before LogFile truncates path. The result is ignored: on a first run there is
  // nothing to move.
  osx::FileSystem::current().rename(path, previousPath);
  auto log = std::make_unique<LogFile>(path, false, false);
  *log << runLogHeader(title, std::chrono::system_clock::now()) << std::endl;
  return log;
}
