// A release rolled out over 24 hours to 1,000 installations: each one's
// share drawn and kept as the launcher keeps it (a data folder of its own),
// and at each hour the product's decision asked for every installation.
// Prints, per hour, the fraction that takes the release beside the straight
// line from 0 at the start to 1 at the end.
//
//   rollout_simulation [installations] [hours]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/ManifestExpiry.h"
#include "config/ReleaseRollout.h"
#include "install/RolloutShare.h"

int main(int argc, char** argv) {
  const int installations = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int hours = argc > 2 ? std::atoi(argv[2]) : 24;
  if (installations <= 0 || hours <= 0) return 2;
  char pattern[] = "/tmp/rollout-simulation-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string root = pattern;
  std::vector<int> shares;
  for (int i = 0; i < installations; ++i) {
    const std::string dataDir = root + "/" + std::to_string(i);
    std::filesystem::create_directory(dataDir);
    const int share = install::rolloutShare(dataDir, nullptr);
    if (install::rolloutShare(dataDir, nullptr) != share) return 1;  // kept, not drawn again
    shares.push_back(share);
  }
  std::filesystem::remove_all(root);

  config::RolloutValues rollout;
  rollout.present = true;
  rollout.start = "2027-01-03T12:00:00Z";
  rollout.hours = static_cast<unsigned>(hours);
  std::chrono::sys_seconds start;
  ManifestExpiry::parse(rollout.start, start);
  std::printf("hour  taking  fraction  line   difference\n");
  double worst = 0;
  for (int hour = 0; hour <= hours; ++hour) {
    const auto now = start + std::chrono::hours(hour);
    int taking = 0;
    for (int share : shares)
      if (config::rolloutVerdict("r", rollout, share, now).reached) ++taking;
    const double fraction = static_cast<double>(taking) / installations;
    const double line = static_cast<double>(hour) / hours;
    const double difference = fraction - line;
    if (std::abs(difference) > std::abs(worst)) worst = difference;
    std::printf("%4d  %6d  %8.3f  %5.3f  %+8.3f\n", hour, taking, fraction, line, difference);
  }
  std::printf("largest difference from the line: %+.3f\n", worst);
  return 0;
}
