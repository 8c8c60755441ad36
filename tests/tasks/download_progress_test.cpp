#include "tasks/DownloadProgress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/RecordingWindow.h"

namespace fwtest {
namespace {

using Clock = DownloadProgress::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(DownloadProgress, HalfOfThreeMegabytes) {
  RecordingWindow w;
  Clock::time_point begin = Clock::now();
  DownloadProgress progress(w, begin);
  progress.report(1500000, 3000000, begin + milliseconds(101));
  EXPECT_EQ(w.names(),
            (std::vector<std::string>{"setProgress(50)", "setDetailText(1.50 / 3.00 MB)"}));
}

struct Sample {
  uint64_t received, total;
  int percent;
  const char* detail;
};

const Sample kSamples[] = {
    {0, 3000000, 0, "0.00 / 3.00 MB"},
    {2999999, 3000000, 99, "3.00 / 3.00 MB"},  // truncated percent, rounded text
    {3000000, 3000000, 100, "3.00 / 3.00 MB"},
    {1, 3, 33, "0.00 / 0.00 MB"},
    {268435456, 268435456, 100, "268.44 / 268.44 MB"},
    {500, 0, 0, "0.00 / 0.00 MB"},              // no length: no division by zero
    {5000000, 1000000, 100, "5.00 / 1.00 MB"},  // a server that lies about the length
    {1000, UINT64_MAX, 0, "0.00 MB"},           // length unknown (-1): no total
    {2500000, UINT64_MAX, 0, "2.50 MB"},
    {1000, UINT64_MAX - 1, 0, "0.00 / 18446744073709.55 MB"},  // a huge length is still one
    // Rounded from the exact count, as every other size is shown: the
    // free-space sentence and the publisher's tool read the same numbers.
    {22425000, 22465000, 99, "22.43 / 22.47 MB"},
    {22414999, 22415000, 99, "22.41 / 22.42 MB"},
};

class DownloadProgressValues : public ::testing::TestWithParam<Sample> {};

TEST_P(DownloadProgressValues, PercentAndDetailText) {
  const Sample& s = GetParam();
  EXPECT_EQ(DownloadProgress::percent(s.received, s.total), s.percent);
  EXPECT_EQ(DownloadProgress::detailText(s.received, s.total), s.detail);
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadProgressValues, ::testing::ValuesIn(kSamples));

// Reports 50 ms apart: the first update only after 100 ms from the start,
// then one every 150 ms (the first report strictly more than 100 ms later).
TEST(DownloadProgress, ReportsFiftyMillisecondsApartUpdateAtMostEveryHundred) {
  RecordingWindow w;
  Clock::time_point begin = Clock::now();
  DownloadProgress progress(w, begin);
  std::vector<int> updatedAt;
  for (int ms = 50; ms <= 500; ms += 50) {
    size_t before = w.calls().size();
    progress.report(ms, 1000, begin + milliseconds(ms));
    if (w.calls().size() != before) updatedAt.push_back(ms);
  }
  EXPECT_EQ(updatedAt, (std::vector<int>{150, 300, 450}));
  EXPECT_EQ(w.callsNamed("setProgress").size(), 3u);
  EXPECT_EQ(w.callsNamed("setDetailText").size(), 3u);
}

// The difference counts in whole milliseconds: 100.9 ms is still 100.
TEST(DownloadProgress, ExactlyOneHundredMillisecondsIsNotEnough) {
  RecordingWindow w;
  Clock::time_point begin = Clock::now();
  DownloadProgress progress(w, begin);
  progress.report(1, 2, begin + milliseconds(100));
  progress.report(1, 2, begin + microseconds(100999));
  EXPECT_TRUE(w.calls().empty());
  progress.report(1, 2, begin + milliseconds(101));
  EXPECT_EQ(w.calls().size(), 2u);
}

// The report of the whole is shown however soon it follows the previous
// update, once an attempt; the counts before it stay at most one per 100 ms.
TEST(DownloadProgress, TheWholeIsShownHoweverSoonAfterTheLastUpdate) {
  RecordingWindow w;
  Clock::time_point begin = Clock::now();
  DownloadProgress progress(w, begin);
  struct Step {
    int ms;
    uint64_t received;
    bool shown;
  };
  const Step steps[] = {
      {150, 5000000, true},    // due
      {160, 10000000, true},   // the whole, 10 ms later
      {170, 10000000, false},  // the whole again: nothing new
      {180, 0, false},         // another attempt starts over, not due
      {190, 10000000, true},   // its whole
      {200, 12000000, false},  // beyond the whole (a lying length): not again
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.ms);
    size_t before = w.calls().size();
    progress.report(step.received, 10000000, begin + milliseconds(step.ms));
    EXPECT_EQ(w.calls().size() != before, step.shown);
  }
  EXPECT_EQ(w.callsNamed("setDetailText").back().arg, "10.00 / 10.00 MB");
}

TEST(DownloadProgress, AClockThatGoesBackUpdatesNothing) {
  RecordingWindow w;
  Clock::time_point begin = Clock::now();
  DownloadProgress progress(w, begin);
  progress.report(1, 2, begin - milliseconds(500));
  EXPECT_TRUE(w.calls().empty());
}

TEST(DownloadProgress, TheRealClockStartsAtConstruction) {
  RecordingWindow w;
  DownloadProgress progress(w);
  progress(1, 2);
  EXPECT_TRUE(w.calls().empty());
  progress.report(1, 2, Clock::now() + milliseconds(200));
  EXPECT_EQ(w.calls().size(), 2u);
}

}  // namespace
}  // namespace fwtest
