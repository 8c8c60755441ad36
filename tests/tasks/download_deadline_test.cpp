#include "tasks/DownloadDeadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/RecordingWindow.h"

namespace fwtest {
namespace {

using Clock = DownloadDeadline::Clock;
using std::chrono::seconds;

constexpr uint64_t kUnknown = UINT64_MAX;
constexpr uint64_t kMB = 1000000;

// One progress report of an attempt against the default limits (estimate
// after 20 s, put off beyond 600 s left).
struct Report {
  const char* name;
  uint64_t kept;          // on disk before the attempt
  uint64_t expectedSize;  // the manifest's size, 0: none
  int after;              // seconds since the attempt began
  uint64_t received;      // the file's bytes so far, kept ones included
  uint64_t total;         // announced size of the file
  bool putOff;            // with putting off allowed
  const char* status;     // the status line shown, "" for none
};

const Report kReports[] = {
    // 1.2 kB/s for 22.4 MB: some five hours.
    {"TricklePutOff", 0, 0, 20, 24000, 22400000, true, "Downloading (about 5 h 11 min left)"},
    {"TooEarlyToTell", 0, 0, 19, 1000, 22400000, false, ""},
    // 1 MB/s for 22.4 MB: a few minutes, within the bound.
    {"FastEnough", 0, 0, 20, 20 * kMB, 22400000, false, "Downloading (less than a minute left)"},
    {"NineMinutesLeft", 0, 0, 20, 4 * kMB, 112 * kMB, false, "Downloading (about 9 min left)"},
    {"ElevenMinutesLeft", 0, 0, 20, 3 * kMB, 102 * kMB, true, "Downloading (about 11 min left)"},
    // The kept part is not counted in the attempt's rate: 100 kB in 20 s,
    // 100 MB to go.
    {"KeptPartNotCounted", 50 * kMB, 0, 20, 50 * kMB + 100000, 150 * kMB, true,
     "Downloading (about 5 h 33 min left)"},
    // Without an announced length, the manifest's size is used; with
    // neither, nothing is estimated.
    {"ManifestSize", 0, 22400000, 20, 24000, kUnknown, true, "Downloading (about 5 h 11 min left)"},
    {"NoSizeAtAll", 0, 0, 60, 1000, kUnknown, false, ""},
    {"AllThere", 0, 0, 60, 22400000, 22400000, false, ""},
};

class DownloadDeadlineReports : public ::testing::TestWithParam<Report> {};

TEST_P(DownloadDeadlineReports, EstimateAndVerdict) {
  const Report& r = GetParam();
  SCOPED_TRACE(r.name);
  for (bool mayPutOff : {true, false}) {
    SCOPED_TRACE(mayPutOff ? "may put off" : "keeps waiting");
    RecordingWindow window;
    Clock::time_point begin = Clock::now();
    DownloadDeadline deadline(DownloadDeadline::Limits{}, mayPutOff, window, "Downloading", r.kept,
                              r.expectedSize, begin);
    bool verdict = deadline.observe(r.received, r.total, begin + seconds(r.after));
    EXPECT_EQ(verdict, mayPutOff && r.putOff);
    EXPECT_EQ(deadline.putOff(), mayPutOff && r.putOff);
    std::vector<std::string> shown;
    for (const auto& call : window.callsNamed("setStatusText")) shown.push_back(call.arg);
    std::vector<std::string> expected;
    if (*r.status) expected.push_back(r.status);
    EXPECT_EQ(shown, expected);
    if (deadline.putOff()) {
      EXPECT_EQ(deadline.cause().rfind("the download would take ", 0), 0u) << deadline.cause();
    } else {
      EXPECT_EQ(deadline.cause(), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Reports, DownloadDeadlineReports, ::testing::ValuesIn(kReports),
                         [](const auto& info) { return std::string(info.param.name); });

// The verdict comes once; the status line changes only with its text.
TEST(DownloadDeadline, PutsOffOnceAndShowsAChangedEstimateOnly) {
  RecordingWindow window;
  Clock::time_point begin = Clock::now();
  DownloadDeadline deadline(DownloadDeadline::Limits{}, true, window, "Downloading", 0, 0, begin);
  EXPECT_FALSE(deadline.observe(20 * kMB, 200 * kMB, begin + seconds(20)));  // 3 min left
  EXPECT_FALSE(deadline.observe(20 * kMB + 1, 200 * kMB, begin + seconds(20)));
  EXPECT_TRUE(deadline.observe(21 * kMB, 200 * kMB, begin + seconds(200)));  // ~29 min left
  EXPECT_FALSE(deadline.observe(22 * kMB, 200 * kMB, begin + seconds(201)));
  EXPECT_TRUE(deadline.putOff());
  std::vector<std::string> shown;
  for (const auto& call : window.callsNamed("setStatusText")) shown.push_back(call.arg);
  EXPECT_EQ(shown, (std::vector<std::string>{"Downloading (about 3 min left)",
                                             "Downloading (about 28 min left)"}));
  EXPECT_EQ(deadline.cause(),
            "the download would take about 28 min more (21.00 of 200.00 MB after 200 s)");
}

TEST(DownloadDeadline, DurationsInWords) {
  const std::pair<long long, const char*> kWords[] = {
      {0, "less than a minute"},
      {29, "less than a minute"},
      {30, "about 1 min"},
      {59 * 60, "about 59 min"},
      {3600, "about 1 h"},
      {3600 + 20 * 60, "about 1 h 20 min"},
      {99 * 3600 + 59 * 60, "about 99 h 59 min"},
      {100 * 3600, "more than 100 h"},
      {1000000000, "more than 100 h"},
  };
  for (const auto& [secs, words] : kWords) {
    SCOPED_TRACE(secs);
    EXPECT_EQ(DownloadDeadline::durationText(seconds(secs)), words);
  }
}

// Tests set shorter limits through the environment; anything but a number
// keeps the defaults.
TEST(DownloadDeadline, LimitsFromTheEnvironment) {
  struct Case {
    const char* estimate;
    const char* bound;
    long long estimateAfter, boundSeconds;
  };
  const Case kCases[] = {
      {nullptr, nullptr, 20, 600}, {"2", "60", 2, 60},  {"0", "0", 0, 0},
      {"-1", "1e3", 20, 600},      {"", " 5", 20, 600}, {"9999999", "12x", 20, 600},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.estimate ? c.estimate : "(unset)") + " / " +
                 (c.bound ? c.bound : "(unset)"));
    if (c.estimate) {
      setenv("FERNWATCH_DOWNLOAD_ESTIMATE_AFTER", c.estimate, 1);
    } else {
      unsetenv("FERNWATCH_DOWNLOAD_ESTIMATE_AFTER");
    }
    if (c.bound) {
      setenv("FERNWATCH_DOWNLOAD_PUT_OFF_BEYOND", c.bound, 1);
    } else {
      unsetenv("FERNWATCH_DOWNLOAD_PUT_OFF_BEYOND");
    }
    DownloadDeadline::Limits limits = DownloadDeadline::Limits::fromEnvironment();
    EXPECT_EQ(limits.estimateAfter.count(), c.estimateAfter);
    EXPECT_EQ(limits.bound.count(), c.boundSeconds);
  }
  unsetenv("FERNWATCH_DOWNLOAD_ESTIMATE_AFTER");
  unsetenv("FERNWATCH_DOWNLOAD_PUT_OFF_BEYOND");
}

}  // namespace
}  // namespace fwtest
