/*
 * Remembers the last failed update in a small text file and uses it to hold back further tries.
 * recordFailure() counts failures of the same manifest and cause and raises the restart flag;
 * skipUpdate() uses up that flag on its next call for that manifest, and after that compares the
 * time with a pause that grows with the count.
 */
#include "install/FailedUpdates.h"

#include <algorithm>
#include <sstream>

#include "install/FileTree.h"
#include "install/InstallPaths.h"

FailedUpdates::FailedUpdates(const std::string& dataDir)
    : mPath(installpaths::failures(filetree::absolute(dataDir))) {}

std::int64_t FailedUpdates::pauseAfter(int count) {
  if (count < kPauseAfter) return 0;
  std::int64_t pause = kFirstPause;
  // A count of kPauseAfter gives kFirstPause, and each further failure doubles it. Stopping at
  // kLongestPause keeps the doubling bounded for large counts.
  for (int i = kPauseAfter; i < count && pause < kLongestPause; ++i) pause *= 2;
  return std::min(pause, kLongestPause);
}

void FailedUpdates::recordFailure(const std::string& manifestUrl, const std::string& cause,
                                  std::int64_t now) {
  Record record;
  bool known = read(record) && record.manifest == manifestUrl && record.cause == cause;
  record.count = known ? record.count + 1 : 1;
  record.manifest = manifestUrl;
  record.cause = cause;
  record.last = now;
  record.restart = true;
  write(record);
}

bool FailedUpdates::skipUpdate(const std::string& manifestUrl, std::int64_t now,
                               std::string& reason) {
  Record record;
  if (!read(record) || record.manifest != manifestUrl) return false;
  if (record.restart) {
    // Written back at once, so the flag skips a single call and later ones go by the pause.
    record.restart = false;
    write(record);
    reason = "the update has just failed (" + record.cause + ")";
    return true;
  }
  std::int64_t pause = pauseAfter(record.count);
  // A clock set back before the failure ends the pause instead of stretching it. With last 1000
  // and a pause of 600, times 1000 to 1599 are skipped and 1600 is not.
  if (now >= record.last && now < record.last + pause) {
    reason = "the update failed " + std::to_string(record.count) + " times in a row (" +
             record.cause + "); trying again in " + std::to_string(record.last + pause - now) +
             " s";
    return true;
  }
  return false;
}

void FailedUpdates::clear() { filetree::remove(mPath); }

bool FailedUpdates::read(Record& record) const {
  std::string text;
  if (filetree::readAll(mPath, text) != 0) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string key = line.substr(0, tab);
    std::string value = line.substr(tab + 1);
    if (key == "manifest") record.manifest = value;
    if (key == "cause") record.cause = value;
    if (key == "count") record.count = std::atoi(value.c_str());
    if (key == "last") record.last = std::atoll(value.c_str());
    if (key == "restart") record.restart = value == "1";
  }
  // A record without a manifest or a positive count is treated like no record.
  return !record.manifest.empty() && record.count > 0;
}

void FailedUpdates::write(const Record& record) const {
  auto oneLine = [](std::string text) {
    // A line break inside a value would start a line that read() could take for another key.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  };
  std::string text = "manifest\t" + oneLine(record.manifest) + "\ncause\t" + oneLine(record.cause) +
                     "\ncount\t" + std::to_string(record.count) + "\nlast\t" +
                     std::to_string(record.last) + "\nrestart\t" + (record.restart ? "1" : "0") +
                     "\n";
  filetree::writeDurably(mPath, text);
}
