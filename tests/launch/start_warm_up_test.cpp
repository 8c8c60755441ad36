// StartWarmUp in a real virtual machine (one per probe process): it runs to
// its end, opens the class path, and neither loads nor runs any class of the
// jar.
#include "entry/StartWarmUp.h"

#include <gtest/gtest.h>

#include <filesystem>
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
  fwtest::RunResult probe(const std::string& classPath) {
    fwtest::RunOptions options;
    options.timeoutSeconds = 120;
    options.env["TSAN_OPTIONS"] =
        "suppressions=" + fwtest::sourceDir() + "/tests/e2e/jvm.tsan.supp";
    return fwtest::run(fwtest::binDir() + "/start_warm_up_probe",
                       {"start_warm_up_probe", home, classPath, start}, options);
  }

  fwtest::TempDir tmp;
  std::string home = tmp / "jre";
  std::string start = tmp / "start dir";
};

TEST_F(StartWarmUpTest, OpensTheClassPathAndRunsNothingOfTheJar) {
  const std::string marker = tmp / "launcher.jar";
  fs::copy_file(fwtest::fixtureJar("marker"), marker);
  const struct {
    const char* name;
    std::string classPath;
    const char* open;
  } cases[] = {
      {"the marker jar", marker, "yes"},
      {"no jar at the class path", tmp / "missing.jar", "no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = probe(c.classPath);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, std::string("warm-up ran: yes\n") + "class path open: " + c.open +
                              "\njar classes loaded: none\n");
    for (const char* mark : {"static-ran.txt", "main-ran.txt", "agent-ran.txt"}) {
      EXPECT_FALSE(fs::exists(start + "/" + mark)) << mark;
    }
  }
}

}  // namespace
