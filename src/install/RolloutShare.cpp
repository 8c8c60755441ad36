#include "install/RolloutShare.h"

#include <cstdint>

#include "files/LogFile.h"
#include "files/RecordText.h"
#include "files/RejectedRecord.h"
#include "install/FileTree.h"
#include "install/InstallPaths.h"
#include "osx/SystemClock.h"

namespace install {
namespace {

const std::size_t kMaxRecord = 16;

// "<share>\n" with the share whole, in range and spelt once.
bool parse(const std::string& text, int& share) {
  if (text.empty() || text.back() != '\n') return false;
  std::uint64_t value = 0;
  if (!recordtext::decimal(text.substr(0, text.size() - 1), kRolloutShares - 1, value))
    return false;
  share = static_cast<int>(value);
  return true;
}

}  // namespace

bool drawRolloutShare(int& share) {
  // Draws above the largest multiple of 100 are drawn again, so that each
  // share is equally likely.
  const unsigned kLimit = 65536 / kRolloutShares * kRolloutShares;
  for (int tries = 0; tries < 64; ++tries) {
    unsigned char bytes[2];
    if (!osx::randomBytes(bytes, sizeof bytes)) return false;
    const unsigned value = bytes[0] * 256u + bytes[1];
    if (value < kLimit) {
      share = static_cast<int>(value % kRolloutShares);
      return true;
    }
  }
  return false;
}

int rolloutShare(const std::string& dataDir, LogFile* log) {
  const std::string path = installpaths::rolloutShare(dataDir);
  recordtext::Reading reading = recordtext::read(path, kMaxRecord);
  int share = 0;
  if (reading.state == recordtext::Reading::Read && parse(reading.content, share)) return share;
  if (reading.state != recordtext::Reading::Absent)
    rejectedrecord::reject(path, reading.fault.empty() ? "not a rollout share" : reading.fault,
                           log);
  if (!drawRolloutShare(share)) {
    if (log) *log << "Rollout share: no random bytes; taking releases last" << std::endl;
    return kRolloutShares - 1;
  }
  if (filetree::writeDurably(path, std::to_string(share) + "\n") != 0 && log)
    *log << "Rollout share: cannot keep " << share << " in " << path << std::endl;
  return share;
}

}  // namespace install
