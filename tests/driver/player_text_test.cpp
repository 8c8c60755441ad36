// The desktop window's lines for players, made from the tasks' lines.
#include "updater/PlayerText.h"

#include <gtest/gtest.h>

namespace {

using Clock = PlayerText::Clock;
using std::chrono::seconds;

TEST(PlayerTextTest, TheUpdatesStepsReadAsThePlayersOwn) {
  struct Row {
    const char* given;
    const char* shown;
  } rows[] = {
      {"Downloading application", "Downloading Fernwatch"},
      {"Downloading runtime", "Downloading Fernwatch"},
      {"Downloading launcher", "Downloading Fernwatch"},
      {"Downloading application (about 3 min left)", "Downloading Fernwatch"},
      {"Setting up application", "Installing Fernwatch"},
      {"Setting up runtime", "Installing Fernwatch"},
      {"Unpacking launcher", "Installing Fernwatch"},
      {"Checking the installation", "Checking the installation"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    PlayerText text;
    EXPECT_EQ(text.status(row.given), row.shown);
  }
}

TEST(PlayerTextTest, SizesReadAsOneOfTheOtherAndOtherDetailsStay) {
  struct Row {
    const char* given;
    const char* shown;
  } rows[] = {
      {"1.50 / 22.43 MB", "1.50 MB of 22.43 MB"},
      {"0.00 / 0.00 MB", "0.00 MB of 0.00 MB"},
      {"12.34 MB", "12.34 MB"},
      {"", ""},
      {"1.5 / 22.43 MB", "1.5 / 22.43 MB"},
      {"1.50 / 22.43 MB extra", "1.50 / 22.43 MB extra"},
      {"a.bc / 22.43 MB", "a.bc / 22.43 MB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    PlayerText text;
    EXPECT_EQ(text.detail(row.given, Clock::now()), row.shown);
  }
}

TEST(PlayerTextTest, TheTimeLeftFollowsTheAverageRateOnceTheDownloadHasRunAWhile) {
  PlayerText text;
  const Clock::time_point begin = Clock::now();
  text.status("Downloading application");
  EXPECT_EQ(text.detail("0.00 / 60.00 MB", begin), "0.00 MB of 60.00 MB");
  // Too soon for an estimate.
  EXPECT_EQ(text.detail("1.00 / 60.00 MB", begin + seconds(2)), "1.00 MB of 60.00 MB");
  // 10 MB in 10 s: 50 MB more take about a minute.
  EXPECT_EQ(text.detail("10.00 / 60.00 MB", begin + seconds(10)),
            "10.00 MB of 60.00 MB, about 1 min left");
  // The task's own estimate in the status changes no step.
  text.status("Downloading application (about 1 min left)");
  EXPECT_EQ(text.detail("45.00 / 60.00 MB", begin + seconds(45)),
            "45.00 MB of 60.00 MB, less than a minute left");
  // Complete: nothing left to estimate.
  EXPECT_EQ(text.detail("60.00 / 60.00 MB", begin + seconds(60)), "60.00 MB of 60.00 MB");
  // The next download starts its own estimate.
  text.status("Downloading runtime");
  EXPECT_EQ(text.detail("20.00 / 100.00 MB", begin + seconds(61)), "20.00 MB of 100.00 MB");
  EXPECT_EQ(text.detail("21.00 / 100.00 MB", begin + seconds(62)), "21.00 MB of 100.00 MB");
  // Nothing arriving: no estimate is invented.
  EXPECT_EQ(text.detail("20.00 / 100.00 MB", begin + seconds(70)), "20.00 MB of 100.00 MB");
}

}  // namespace
