#include "tasks/StartJarTask.h"

#include <gtest/gtest.h>

#include <thread>

#include "InstallFixtures.h"

namespace fwtest {
namespace {

// A stand-in application: a bundle whose program (named in Info.plist) is a
// shell script that writes its arguments, one a line, to a file.
class StartJarTaskTest : public ::testing::Test {
 public:
  void makeBundle(const std::string& bundle, const std::string& argsFile) {
    writeFile(bundle + "/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
              "  <key>CFBundleExecutable</key>\n  <string>restart.sh</string>\n"
              "</dict></plist>\n");
    const std::string program = bundle + "/Contents/MacOS/restart.sh";
    writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile + ".part'\nmv '" +
                           argsFile + ".part' '" + argsFile + "'\n");
    fs::permissions(program, fs::perms::owner_all);
  }

  std::string lines(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += item + "\n";
    return out;
  }

  InstallEnvironment env;
  std::string app = env.dir / "Fernwatch.app";
  std::string other = env.dir / "Other.app";
  std::string appArgs = env.dir / "app-args.txt";
  std::string otherArgs = env.dir / "other-args.txt";
};

TEST_F(StartJarTaskTest, OpensTheFirstNativePathWithTheWholeCommandLine) {
  makeBundle(app, appArgs);
  makeBundle(other, otherArgs);
  env.args.insert(env.args.end(), {"--nativePath", app, "--nativePath", other, "two words"});

  EXPECT_EQ(env.runAlone(env.make<StartJarTask>()), std::vector<std::string>{"next"});
  ASSERT_TRUE(waitForFile(appArgs));
  EXPECT_EQ(readFile(appArgs), lines(env.args));
  EXPECT_NE(lines(env.args).find("--nativeLauncherVersion\n300-dev\n"), std::string::npos);
  EXPECT_NE(env.logText().find("Starting application: " + app + "\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(otherArgs));
}

TEST_F(StartJarTaskTest, WithoutANativePathValueStartsNothing) {
  makeBundle(app, appArgs);
  for (bool optionGiven : {false, true}) {
    SCOPED_TRACE(optionGiven ? "option last" : "no option");
    env.args.push_back(app);
    if (optionGiven) env.args.push_back("--nativePath");
    EXPECT_EQ(env.runAlone(env.make<StartJarTask>()), std::vector<std::string>{"next"});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(appArgs));
  EXPECT_EQ(env.logText().find("Starting application"), std::string::npos);
  std::string log = env.logText();
  size_t first = log.find("Can't start the application...\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("Can't start the application...\n", first + 1), std::string::npos);
}

TEST_F(StartJarTaskTest, ABundleThatCannotStartIsNotAFailureOfTheRun) {
  env.args.insert(env.args.end(), {"--nativePath", env.dir / "Missing.app"});
  EXPECT_EQ(env.runAlone(env.make<StartJarTask>()), std::vector<std::string>{"next"});
  EXPECT_NE(env.logText().find("Starting application: " + env.dir / "Missing.app"),
            std::string::npos);
}

}  // namespace
}  // namespace fwtest
