#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace config {

// A release's rollout as the manifest names it ("rollout": {"start":
// "2027-01-03T12:00:00Z", "hours": 24}): the release reaches installations
// share by share, share s (0-99) at start + hours * s / 100.
struct RolloutValues {
  // The manifest has a "rollout" member (of any type).
  bool present = false;
  // "start" when it is a string; "" otherwise.
  std::string start;
  // "hours" when it is a JSON integer of at least 0; 0 otherwise.
  std::uint64_t hours = 0;
  // What is wrong with the member's types ("\"rollout\".\"hours\" is a
  // string, not a number"); "" when nothing.
  std::string problem;
  bool operator==(const RolloutValues&) const = default;
};

// The longest rollout read; a longer one is a rollout this launcher cannot
// read.
constexpr std::uint64_t kLongestRolloutHours = 24 * 366 * 10;

// Whether the rollout has reached an installation, and the line that says
// so ("" without a rollout).
struct RolloutVerdict {
  bool reached = true;
  std::string line;
  bool operator==(const RolloutVerdict&) const = default;
};

// The verdict on release (its name, "" when the manifest names none) for
// the installation of share (0-99) at now: reached without a rollout, and
// when now >= start + hours * share / 100 (to the second, rounded down).
// A rollout that cannot be read (a member of another type, a start that is
// no "YYYY-MM-DDTHH:MM:SSZ" time, hours beyond kLongestRolloutHours, a
// share out of range) is never reached: the release is held back as if its
// rollout had not begun, since taking it would reach everyone at once. Pure:
// reads its arguments only.
RolloutVerdict rolloutVerdict(const std::string& release, const RolloutValues& rollout, int share,
                              std::chrono::sys_seconds now);

// The time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utcText(std::chrono::sys_seconds at);

}  // namespace config
