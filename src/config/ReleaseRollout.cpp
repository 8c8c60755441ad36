/*
 * Works out when a staged release reaches one installation and words the answer as a log line. The
 * first problem found in the rollout's values decides the verdict and holds the release back; only
 * clean values reach the time calculation.
 */
#include "config/ReleaseRollout.h"

#include <cstdio>

#include "config/ManifestExpiry.h"

namespace config {

namespace {

std::string named(const std::string& release) {
  return release.empty() ? "This release" : "Release " + release;
}

}  // namespace

std::string utcText(std::chrono::sys_seconds at) {
  using namespace std::chrono;
  // Rounds down, not towards zero, so a time before 1970 keeps a positive time of day: one second
  // before the epoch is 1969-12-31T23:59:59Z.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{at - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

RolloutVerdict rolloutVerdict(const std::string& release, const RolloutValues& rollout, int share,
                              std::chrono::sys_seconds now) {
  if (!rollout.present) return RolloutVerdict{};
  std::string problem = rollout.problem;
  std::chrono::sys_seconds start;
  if (problem.empty() && !ManifestExpiry::parse(rollout.start, start))
    problem = "\"rollout\".\"start\" is \"" + rollout.start + "\", not a time like " +
              "2027-01-03T12:00:00Z";
  // Checked before hours is cast and multiplied: at the limit of 87840 hours and share 99 the
  // offset is 313061760 s, far from overflow.
  if (problem.empty() && rollout.hours > kLongestRolloutHours)
    problem = "\"rollout\".\"hours\" is " + std::to_string(rollout.hours) + ", more than " +
              std::to_string(kLongestRolloutHours);
  if (problem.empty() && (share < 0 || share > 99))
    problem = "the share " + std::to_string(share) + " is not one of 0 to 99";
  if (!problem.empty())
    return RolloutVerdict{false, named(release) + " has a rollout this launcher cannot read (" +
                                     problem + "); keeping the installed version"};
  // hours * 3600 s * share / 100, exactly.
  const std::chrono::sys_seconds at =
      start + std::chrono::seconds(static_cast<long long>(rollout.hours) * 36 * share);
  // With 24 hours and share 25 the offset is 24 * 36 * 25 = 21600 s, so a start at 12:00 is
  // reached at 18:00. Share 0 is reached at the start itself.
  const std::string part =
      named(release) + " is rolling out: this installation's share " + std::to_string(share);
  if (now >= at) return RolloutVerdict{true, part + " was reached at " + utcText(at)};
  return RolloutVerdict{false,
                        part + " is reached at " + utcText(at) + "; keeping the installed version"};
}

}  // namespace config
