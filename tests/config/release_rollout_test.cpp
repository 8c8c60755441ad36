// A release's rollout: the decision on one installation's share at a given
// time (a fake clock), and what the planning makes of it.
#include "config/ReleaseRollout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config/ManifestExpiry.h"
#include "config/UpdatePlanning.h"

namespace {

using namespace std::chrono;
using config::RolloutValues;

// Turns a readable time into the fake clock's value. A text that does not parse is reported as a
// failure, but the test goes on.
sys_seconds at(const std::string& text) {
  sys_seconds when;
  EXPECT_TRUE(ManifestExpiry::parse(text, when)) << text;
  return when;
}

// The start stays text, so that a case can pass one that is no time at all. Setting present is
// what separates this from a default RolloutValues, which means no rollout.
RolloutValues rollout(const std::string& start, std::uint64_t hours) {
  RolloutValues values;
  values.present = true;
  values.start = start;
  values.hours = hours;
  return values;
}

const char* const kStart = "2027-01-03T12:00:00Z";

// One decision: the rollout, the installation's share from 0 to 99, the clock, and the exact log
// line expected.
struct VerdictCase {
  const char* name;
  RolloutValues rollout;
  int share;
  const char* now;
  bool reached;
  std::string line;
};

// A share is reached at start + hours * share / 100. With 24 hours, share 1 waits 864 seconds,
// until 12:14:24, and share 63 waits 54432 seconds, 15:07:12 after the start. Share 99 comes at
// 11:45:36, before the full 24 hours are over. The moment itself counts as reached, a second
// earlier does not. With 0 hours every share falls on the start. A rollout that cannot be read
// holds the release back however late the clock is.
TEST(ReleaseRollout, ReachesEachShareAtItsPointOfTheLine) {
  // Ends the line of each row that is not reached, and of no other.
  const std::string keeping = "; keeping the installed version";
  const VerdictCase cases[] = {
      {"no rollout", RolloutValues{}, 63, "2000-01-01T00:00:00Z", true, ""},
      {"before the start, share 0", rollout(kStart, 24), 0, "2027-01-03T11:59:59Z", false,
       "Release 2027.02 is rolling out: this installation's share 0 is reached at "
       "2027-01-03T12:00:00Z" +
           keeping},
      {"at the start, share 0", rollout(kStart, 24), 0, kStart, true,
       "Release 2027.02 is rolling out: this installation's share 0 was reached at "
       "2027-01-03T12:00:00Z"},
      {"at the start, share 1", rollout(kStart, 24), 1, kStart, false,
       "Release 2027.02 is rolling out: this installation's share 1 is reached at "
       "2027-01-03T12:14:24Z" +
           keeping},
      {"mid-way, share 50 a second early", rollout(kStart, 24), 50, "2027-01-03T23:59:59Z", false,
       "Release 2027.02 is rolling out: this installation's share 50 is reached at "
       "2027-01-04T00:00:00Z" +
           keeping},
      {"mid-way, share 50 on time", rollout(kStart, 24), 50, "2027-01-04T00:00:00Z", true,
       "Release 2027.02 is rolling out: this installation's share 50 was reached at "
       "2027-01-04T00:00:00Z"},
      {"mid-way, share 63 not yet", rollout(kStart, 24), 63, "2027-01-04T00:00:00Z", false,
       "Release 2027.02 is rolling out: this installation's share 63 is reached at "
       "2027-01-04T03:07:12Z" +
           keeping},
      {"share 99 just before the end", rollout(kStart, 24), 99, "2027-01-04T11:45:35Z", false,
       "Release 2027.02 is rolling out: this installation's share 99 is reached at "
       "2027-01-04T11:45:36Z" +
           keeping},
      {"after the end, share 99", rollout(kStart, 24), 99, "2027-01-05T00:00:00Z", true,
       "Release 2027.02 is rolling out: this installation's share 99 was reached at "
       "2027-01-04T11:45:36Z"},
      {"hours 0: everyone at the start", rollout(kStart, 0), 99, kStart, true,
       "Release 2027.02 is rolling out: this installation's share 99 was reached at "
       "2027-01-03T12:00:00Z"},
      {"hours 0 before the start", rollout(kStart, 0), 0, "2027-01-01T00:00:00Z", false,
       "Release 2027.02 is rolling out: this installation's share 0 is reached at "
       "2027-01-03T12:00:00Z" +
           keeping},
      {"a start that is no time", rollout("tomorrow", 24), 0, "2030-01-01T00:00:00Z", false,
       "Release 2027.02 has a rollout this launcher cannot read (\"rollout\".\"start\" is "
       "\"tomorrow\", not a time like 2027-01-03T12:00:00Z)" +
           keeping},
      {"hours beyond the longest", rollout(kStart, 87841), 0, "2100-01-01T00:00:00Z", false,
       "Release 2027.02 has a rollout this launcher cannot read (\"rollout\".\"hours\" is 87841, "
       "more than 87840)" +
           keeping},
  };
  for (const VerdictCase& row : cases) {
    SCOPED_TRACE(row.name);
    const config::RolloutVerdict verdict =
        config::rolloutVerdict("2027.02", row.rollout, row.share, at(row.now));
    EXPECT_EQ(verdict.reached, row.reached);
    EXPECT_EQ(verdict.line, row.line);
  }
}

// The start is long past and the hours are 0, so without the problem this share would have been
// reached; the problem alone must decide.
TEST(ReleaseRollout, AMemberOfAnotherTypeHoldsTheReleaseBack) {
  RolloutValues values = rollout(kStart, 0);
  // The text reappears in the log line between the brackets, unchanged.
  values.problem = "\"rollout\".\"hours\" is a string, not a whole number";
  const config::RolloutVerdict verdict =
      config::rolloutVerdict("", values, 0, at("2030-01-01T00:00:00Z"));
  EXPECT_FALSE(verdict.reached);
  EXPECT_EQ(verdict.line,
            "This release has a rollout this launcher cannot read (\"rollout\".\"hours\" is a "
            "string, not a whole number); keeping the installed version");
}

// A usable manifest whose hashes and runtime version all differ from those of an "app1"/"j1"
// installation, so an update has something to do.
config::ManifestValues release(const RolloutValues& values) {
  config::ManifestValues m;
  m.valid = true;
  m.release = "2027.02";
  m.appHash = "app2";
  m.appLink = "http://dl/app.zip";
  m.runtimeVersion = "v2";
  m.launcherUrl = "http://dl/launcher.jar.lzma";
  m.launcherHash = "j2";
  m.rollout = values;
  return m;
}

// An empty app or jar means that part is not installed. The clock is part of the state, so
// planning reads the time from here.
config::InstalledState installation(const std::string& app, const std::string& jar, int share,
                                    const char* now) {
  config::InstalledState state;
  state.isOSX = true;
  state.applicationHash = app;
  // No jar goes with no runtime version, as in a fresh installation; with a jar the version is
  // "v1", older than the manifest's.
  state.runtimeVersion = jar.empty() ? "" : "v1";
  state.jarHash = jar;
  state.launcherDir = "/data/game";
  state.tmpDir = "/data/tmp";
  state.rolloutShare = share;
  state.now = at(now);
  return state;
}

// One plan: the installed state, how many items it must fetch, what follows, and the rollout line.
// endWhenCurrent chooses the ending when there is nothing to update: EndQuietly if set, otherwise
// Restart.
struct PlanCase {
  const char* name;
  config::InstalledState installed;
  bool endWhenCurrent;
  std::size_t items;
  config::Then then;
  std::string rolloutLine;  // "" for none
};

// Holding back makes sense only while the installed version can run. With no app hash the package
// has to be fetched anyway, so the release is taken before its share is reached and the line says
// why. An installation with the current app and jar has nothing to hold back and gets no rollout
// line, although its runtime version still reads "v1".
TEST(ReleaseRollout, ThePlanKeepsTheInstalledVersionUntilTheShareIsReached) {
  // Twelve of the 24 hours have passed, so shares up to 50 are reached: 40 is, since 21:36 the day
  // before, and 63 is not.
  const char* const kMidway = "2027-01-04T00:00:00Z";
  // The rows that take the release early expect this same text with the reason appended.
  const std::string notYet =
      "Release 2027.02 is rolling out: this installation's share 63 is reached at "
      "2027-01-04T03:07:12Z; keeping the installed version";
  const PlanCase cases[] = {
      {"not reached: nothing updated, the game starts", installation("app1", "j1", 63, kMidway),
       false, 0, config::Then::Restart, notYet},
      {"not reached, after an update that ran before", installation("app1", "j1", 63, kMidway),
       true, 0, config::Then::EndQuietly, notYet},
      {"reached: updated", installation("app1", "j1", 40, kMidway), false, 2,
       config::Then::CheckThenRestart,
       "Release 2027.02 is rolling out: this installation's share 40 was reached at "
       "2027-01-03T21:36:00Z"},
      {"a fresh installation takes it at once", installation("", "", 63, kMidway), false, 2,
       config::Then::CheckThenRestart,
       notYet + " (nothing installed can run: this installation "
                "takes it now)"},
      {"a package to install again (a damaged runtime) takes it at once",
       installation("", "j1", 63, kMidway), false, 2, config::Then::CheckThenRestart,
       notYet + " (the installed version must be installed again: this installation takes it "
                "now)"},
      {"already current: no rollout line", installation("app2", "j2", 63, kMidway), false, 0,
       config::Then::Restart, ""},
  };
  for (const PlanCase& row : cases) {
    SCOPED_TRACE(row.name);
    const config::UpdatePlan plan =
        config::planUpdate(release(rollout(kStart, 24)), row.installed, row.endWhenCurrent);
    // Being held back is no fault of the manifest, so it still counts as usable.
    EXPECT_TRUE(plan.manifestUsable);
    EXPECT_EQ(plan.items.size(), row.items);
    EXPECT_EQ(plan.then, row.then);
    // Looks for a rollout line of whatever wording, so that a row expecting none fails even if the
    // line differs from the known ones. The exact text is compared afterwards, only where one is
    // expected.
    bool found = false;
    for (const std::string& line : plan.lines)
      found = found || line.find("rolling out") != std::string::npos;
    EXPECT_EQ(found, !row.rolloutLine.empty());
    if (!row.rolloutLine.empty())
      EXPECT_NE(std::find(plan.lines.begin(), plan.lines.end(), row.rolloutLine), plan.lines.end());
  }
}

}  // namespace
