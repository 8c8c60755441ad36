#include "install/RuntimeStartFailures.h"

#include <algorithm>
#include <vector>

#include "files/RecordText.h"
#include "files/RejectedRecord.h"
#include "install/FileTree.h"
#include "install/InstallPaths.h"

namespace runtimestart {
namespace {

const std::size_t kMaxRecord = 8192;

// The record: "<count>\n<home>\n", the count a decimal number from 0 to
// kMaxCount and the home an absolute path without control characters. The
// home is only compared with the one asked about, never opened; it is the
// path the launcher computed, which may hold "." or ".." components.
bool parse(const std::string& text, std::uint64_t& count, std::string& home) {
  std::vector<std::string> lines;
  if (!recordtext::lines(text, 2, lines) || lines.size() != 2) return false;
  home = lines[1];
  return recordtext::decimal(lines[0], kMaxCount, count) && !home.empty() && home[0] == '/' &&
         recordtext::plainText(home, 4096);
}

}  // namespace

int failures(const std::string& dataDir, const std::string& home, LogFile* log) {
  std::string path = installpaths::startFailures(dataDir);
  recordtext::Reading reading = recordtext::read(path, kMaxRecord);
  if (reading.state == recordtext::Reading::Absent) return 0;
  std::uint64_t count = 0;
  std::string named;
  if (reading.state == recordtext::Reading::Unfit || !parse(reading.content, count, named)) {
    rejectedrecord::reject(
        path, reading.fault.empty() ? "not a record of runtime start failures" : reading.fault,
        log);
    return 0;
  }
  return named == home ? static_cast<int>(count) : 0;
}

void setFailures(const std::string& dataDir, const std::string& home, int count) {
  count = std::clamp(count, 0, kMaxCount);
  filetree::writeDurably(installpaths::startFailures(dataDir),
                         std::to_string(count) + "\n" + home + "\n", false);
}

int recordFailure(const std::string& dataDir, const std::string& home, LogFile* log) {
  int count = std::min(failures(dataDir, home, log) + 1, kMaxCount);
  setFailures(dataDir, home, count);
  return count;
}

void clear(const std::string& dataDir, LogFile* log) {
  rejectedrecord::remove(installpaths::startFailures(dataDir), log);
}

}  // namespace runtimestart
