/*
 * Checks when an installation counts as outdated against a manifest, and which log lines the
 * verdict leaves. The configurations are mostly built from an empty but valid manifest; tests then
 * set the installed state in the settings and the wanted state in the configuration's public
 * fields, and ask for the verdict. This order works because the decisions read both sides when
 * called. The native launcher is judged first, then the runtime, then the jar, and the first one
 * found outdated ends the questioning.
 */
#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "config/LauncherConfiguration.h"

namespace {

using Lines = std::vector<std::string>;

// An installed state (settings), a manifest (configuration) and the
// platform kind, with the verdict and the log lines needsUpdate() gives.
struct State {
  const char* name;
  // On this platform kind the runtime is left out of the decision: v1 installed against v2 in the
  // manifest still counts as current.
  bool osx;
  std::string applicationHash, javaVersion, javaLauncherHash;  // installed
  // An empty value doesn't mean the same for each part. An empty appHash against an installed "a1"
  // is an update, whereas an empty runtimeVersion or launcherHash asks for none.
  std::string appHash, runtimeVersion, launcherHash;           // manifest
  bool needsUpdate;
  // Compared in full and in order, so it also shows where the questioning stopped:
  // native_outdated_stops_early differs in all three parts but logs a single line.
  Lines log;
};

// Versions and hashes are compared as exact text, not ranked: "abc" against "ABC" is an update,
// and so is going from 1.8.0_200 to 1.8.0_100.
const State kStates[] = {
    {"all_current_osx",
     true,
     "a1",
     "v1",
     "j1",
     "a1",
     "v1",
     "j1",
     false,
     {"Native launcher is current", "Java launcher is current: j1(j1)"}},
    {"native_hash_differs_in_case_only",
     true,
     "abc",
     "v1",
     "j1",
     "ABC",
     "v1",
     "j1",
     true,
     {"Native update needed"}},
    {"native_outdated_stops_early",
     false,
     "a1",
     "v1",
     "j1",
     "a2",
     "v2",
     "j2",
     true,
     {"Native update needed"}},
    {"no_apphash_counts_as_outdated",
     true,
     "a1",
     "v1",
     "j1",
     "",
     "v1",
     "j1",
     true,
     {"Native update needed"}},
    {"no_hashes_at_all_is_current",
     true,
     "",
     "v1",
     "j1",
     "",
     "",
     "j1",
     false,
     {"Native launcher is current", "Java launcher is current: j1(j1)"}},
    {"runtime_differs_not_osx",
     false,
     "a1",
     "v1",
     "j1",
     "a1",
     "v2",
     "j1",
     true,
     {"Native launcher is current", "We need to update the java runtime!", "Java version: \"v2\"",
      "Current Java version: \"v1\""}},
    {"older_runtime_is_an_update",
     false,
     "a1",
     "1.8.0_200",
     "j1",
     "a1",
     "1.8.0_100",
     "j1",
     true,
     {"Native launcher is current", "We need to update the java runtime!",
      "Java version: \"1.8.0_100\"", "Current Java version: \"1.8.0_200\""}},
    {"no_runtime_installed_not_osx",
     false,
     "a1",
     "",
     "j1",
     "a1",
     "v2",
     "j1",
     true,
     {"Native launcher is current", "We need to update the java runtime!", "Java version: \"v2\"",
      "Current Java version: \"\""}},
    {"runtime_differs_on_osx_is_ignored",
     true,
     "a1",
     "v1",
     "j1",
     "a1",
     "v2",
     "j1",
     false,
     {"Native launcher is current", "Java launcher is current: j1(j1)"}},
    {"empty_runtime_version_not_osx",
     false,
     "a1",
     "v1",
     "j1",
     "a1",
     "",
     "j1",
     false,
     {"Native launcher is current", "Java launcher is current: j1(j1)"}},
    {"jar_outdated",
     true,
     "a1",
     "v1",
     "j1",
     "a1",
     "v1",
     "j2",
     true,
     {"Native launcher is current", "We need to update the java launcher!"}},
    {"jar_missing",
     true,
     "a1",
     "v1",
     "",
     "a1",
     "v1",
     "j2",
     true,
     {"Native launcher is current", "We need to update the java launcher!"}},
    {"no_launcher_hash_in_manifest",
     true,
     "a1",
     "v1",
     "j1",
     "a1",
     "v1",
     "",
     false,
     {"Native launcher is current", "Java launcher is current: (j1)"}},
};

class Decisions : public ::testing::TestWithParam<State> {
 protected:
  // Call this before needsUpdate(). It changes the fields of a configuration that already exists,
  // so nothing is parsed again.
  void apply(const State& s) {
    f.platform.osx = s.osx;
    f.settings->applicationHash = s.applicationHash;
    f.settings->javaVersion = s.javaVersion;
    f.settings->javaLauncherHash = s.javaLauncherHash;
    config.appHash = s.appHash;
    config.runtimeVersion = s.runtimeVersion;
    config.launcherHash = s.launcherHash;
  }
  fwtest::ConfigFixture f;
  // Has to be declared after f, because members are initialised in that order and this one is
  // built from f's platform, settings and log. The body "{}" makes it valid without logging
  // anything.
  LauncherConfiguration config{&f.platform, *f.settings, *f.log, "{}"};
};

TEST_P(Decisions, NeedsUpdateAndLog) {
  const State& s = GetParam();
  apply(s);
  // A configuration that isn't valid would answer by another rule and without these log lines, so
  // the row would prove nothing.
  ASSERT_TRUE(config.valid);
  EXPECT_EQ(config.needsUpdate(), s.needsUpdate);
  EXPECT_EQ(f.logLines(), s.log);
}

INSTANTIATE_TEST_SUITE_P(InstalledStates, Decisions, ::testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.name); });

// The verdict isn't remembered: two calls with the same state write the same line twice.
TEST(DecisionsTest, VerdictsAreLoggedOnEveryCall) {
  fwtest::ConfigFixture f;
  LauncherConfiguration config(&f.platform, *f.settings, *f.log, "{}");
  f.settings->applicationHash = "a";
  config.appHash = "b";
  EXPECT_TRUE(config.shouldUpdateNativeLauncher());
  EXPECT_TRUE(config.shouldUpdateNativeLauncher());
  EXPECT_EQ(f.logLines(), (Lines{"Native update needed", "Native update needed"}));
}

TEST(DecisionsTest, CanRunWithoutConfigNeedsJarAndRuntime) {
  struct Installed {
    std::string jar, runtime;
    bool canRun;
  };
  const Installed kInstalled[] = {
      {"", "", false}, {"j", "", false}, {"", "v", false}, {"j", "v", true}};
  for (const Installed& i : kInstalled) {
    // Shared by both bodies of a row, so the log checked at the end must hold exactly one line,
    // the one from the empty body.
    fwtest::ConfigFixture f;
    // The manifest does not matter, valid or not.
    for (const char* body : {"", "{\"java\": {\"sha1\": \"other\"}}"}) {
      LauncherConfiguration config(&f.platform, *f.settings, *f.log, body);
      // Set after the configuration was built, and still seen by canRunWithoutConfig(). Both
      // values must be present: a jar without a runtime, or the reverse, isn't enough.
      f.settings->javaLauncherHash = i.jar;
      f.settings->javaVersion = i.runtime;
      EXPECT_EQ(config.canRunWithoutConfig(), i.canRun) << i.jar << "/" << i.runtime;
      // Not valid: needsUpdate() asks nothing and answers the same.
      if (!config.valid) {
        EXPECT_EQ(config.needsUpdate(), i.canRun);
      }
    }
    EXPECT_EQ(f.logLines(), Lines{"Failed to download config file"});
  }
}

TEST(DecisionsTest, ReadsSettingsAtTheMomentOfTheCall) {
  fwtest::ConfigFixture f;
  // Needed because a differing runtime is ignored when osx is true.
  f.platform.osx = false;
  LauncherConfiguration config(&f.platform, *f.settings, *f.log, "{}");
  config.runtimeVersion = "v2";
  f.settings->javaVersion = "v1";
  EXPECT_TRUE(config.shouldUpdateJavaRuntime());
  f.settings->javaVersion = "v2";
  EXPECT_FALSE(config.shouldUpdateJavaRuntime());
  // All three lines come from the first call: the notice, the wanted version and the current one.
  // The second call finds "v2" on both sides and logs nothing.
  EXPECT_EQ(f.logLines().size(), 3u);
}

}  // namespace
