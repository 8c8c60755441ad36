// StartWarmUp in a real virtual machine (one per probe process): it runs to
// its end, or stops when asked, opens the class path, and neither loads nor
// runs any class of the jar.
#include "entry/StartWarmUp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "RuntimeFixture.h"
#include "support/Subprocess.h"

namespace {

namespace fs = std::filesystem;

class StartWarmUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fwtest::makeRuntimeHome(home);
    fs::create_directories(start);
    start = fs::canonical(start).string();
  }
  fwtest::RunResult probe(const std::string& classPath, bool stop) {
    fwtest::RunOptions options;
    options.timeoutSeconds = 120;
    options.env["TSAN_OPTIONS"] =
        "suppressions=" + fwtest::sourceDir() + "/tests/e2e/jvm.tsan.supp";
    return fwtest::run(
        fwtest::binDir() + "/start_warm_up_probe",
        stop ? std::vector<std::string>{"start_warm_up_probe", home, classPath, start, "stop"}
             : std::vector<std::string>{"start_warm_up_probe", home, classPath, start},
        options);
  }

  fwtest::TempDir tmp;
  std::string home = tmp / "jre";
  std::string start = tmp / "start dir";
};

// The probe's "key: value" lines.
std::map<std::string, std::string> facts(const std::string& out) {
  std::map<std::string, std::string> found;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    auto colon = line.find(": ");
    if (colon != std::string::npos) found[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return found;
}

TEST_F(StartWarmUpTest, OpensTheClassPathAndRunsNothingOfTheJar) {
  const std::string marker = tmp / "launcher.jar";
  fs::copy_file(fwtest::fixtureJar("marker"), marker);
  const struct {
    const char* name;
    std::string classPath;
    bool stop;
    const char* ran;
    const char* open;
  } cases[] = {
      {
          "the marker jar",
          marker,
          false,
          "yes",
          "yes",
      },
      {
          "no jar at the class path",
          tmp / "missing.jar",
          false,
          "yes",
          "no",
      },
      {
          "stopped as soon as started",
          marker,
          true,
          "no",
          nullptr,
      },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = probe(c.classPath, c.stop);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto found = facts(result.out);
    EXPECT_EQ(found["warm-up ran"], c.ran) << result.out;
    EXPECT_EQ(found["jar classes loaded"], "none") << result.out;
    if (c.open) {
      EXPECT_EQ(found["class path open"], c.open) << result.out;
    }
    // Run to its end it takes several steps; stopped at once, the step it
    // may have begun at most.
    const int steps = std::stoi(found["steps run"]);
    if (c.stop) {
      EXPECT_LE(steps, 1) << result.out;
    } else {
      EXPECT_GT(steps, 2) << result.out;
    }
    for (const char* mark : {"static-ran.txt", "main-ran.txt", "agent-ran.txt"}) {
      EXPECT_FALSE(fs::exists(start + "/" + mark)) << mark;
    }
  }
}

}  // namespace
