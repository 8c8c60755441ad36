#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// What the desktop progress window shows a player for the lines the update
// tasks give it (the log keeps theirs): the three downloads of an update
// ("Downloading application", "... runtime", "... launcher", with or without
// the time left the task adds) read "Downloading Fernwatch", their
// installation steps "Installing Fernwatch"; any other status stays as
// given. A detail of a download's sizes, "A / B MB", reads "A MB of B MB",
// followed, once the download has run a few seconds at a measurable rate, by
// the time left at its average rate since its first report ("about 2 min
// left"); "A MB" (no total) stays. Any other detail stays as given.
//
// One object per window; not thread-safe (the window serialises its calls).
class PlayerText {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a download must have run before its time left is shown.
  static constexpr std::chrono::seconds kEstimateAfter{3};

  // The player's status line for the task's given one. A new status begins
  // a new estimate.
  std::string status(const std::string& given);
  // The player's detail line for the task's given one, at now.
  std::string detail(const std::string& given, Clock::time_point now);

  // "12.34 / 56.78 MB" as hundredths of a megabyte; nothing for any other
  // text.
  struct Sizes {
    uint64_t received;
    uint64_t total;
  };
  static std::optional<Sizes> parseSizes(const std::string& text);

 private:
  std::string timeLeft(const Sizes& sizes, Clock::time_point now);

  std::string mGivenStatus;
  std::optional<Clock::time_point> mFirstAt;
  uint64_t mFirstReceived = 0;
};
