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

  // Runs a StartJarTask, with a RecordingTask "next" behind it, on settings
  // built from args as a process's arguments; answers the names of the
  // RecordingTasks that ran.
  std::vector<std::string> runWith(std::vector<std::string> args) {
    Settings settings(&env.fake, args);
    TaskRunner runner{env.platform, env.window, settings};
    runner.addTask(env.make<StartJarTask>(), nullptr);
    runner.addTask(env.recorder("next"), nullptr);
    env.journal.clear();
    runner.runTasks(nullptr);
    std::vector<std::string> names;
    for (const TaskRun& r : env.journal) names.push_back(r.name);
    return names;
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

// The restarted application is started as the launcher was before it
// handed over: without the hand-over's locations in front and without the
// version pair the settings append, which the restarted launcher appends
// itself.
TEST_F(StartJarTaskTest, RestartsTheFirstNativePathAsTheLauncherWasStarted) {
  makeBundle(app, appArgs);
  makeBundle(other, otherArgs);
  const std::string exe = env.dir / "Updater";
  const std::vector<std::string> handOver = {
      "--nativePath",        app,
      "--nativeStartupPath", app + "/Contents",
      "--nativeExecutable",  app + "/Contents/MacOS/launcher"};
  const struct {
    const char* name;
    std::vector<std::string> given;  // after the program path
    std::vector<std::string> passed;
  } cases[] = {
      {"after a hand-over",
       {"--manifestUrl", "http://h/launcher.json", "two words"},
       {exe, "--manifestUrl", "http://h/launcher.json", "two words"}},
      {"a hand-over of a start with its own locations",
       {"--nativePath", other, "--nativeExecutable", "/x"},
       {exe, "--nativePath", other, "--nativeExecutable", "/x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(appArgs);
    std::vector<std::string> args{exe};
    args.insert(args.end(), handOver.begin(), handOver.end());
    args.insert(args.end(), c.given.begin(), c.given.end());
    EXPECT_EQ(runWith(args), std::vector<std::string>{"next"});
    ASSERT_TRUE(waitForFile(appArgs));
    EXPECT_EQ(readFile(appArgs), lines(c.passed));
  }
  EXPECT_NE(env.logText().find("Starting application: " + app + "\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(otherArgs));
}

// Started without a hand-over in front (by hand, with its own
// "--nativePath"), the whole process command line is passed on.
TEST_F(StartJarTaskTest, WithoutAHandOverTheProcessCommandLineIsPassedOn) {
  makeBundle(app, appArgs);
  makeBundle(other, otherArgs);
  std::vector<std::string> args{
      env.dir / "Updater", "--nativePath", app, "--nativeStartupPath", "x",
      "--nativePath",      other,          "-v"};
  EXPECT_EQ(runWith(args), std::vector<std::string>{"next"});
  ASSERT_TRUE(waitForFile(appArgs));
  EXPECT_EQ(readFile(appArgs), lines(args));
  EXPECT_FALSE(fs::exists(otherArgs));
}

TEST_F(StartJarTaskTest, WithoutANativePathValueStartsNothing) {
  makeBundle(app, appArgs);
  const struct {
    const char* name;
    std::vector<std::string> given;
  } cases[] = {
      {"no option", {app}},
      // The appended version pair is no value of a last "--nativePath".
      {"option last", {app, "--nativePath"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{env.dir / "Updater"};
    args.insert(args.end(), c.given.begin(), c.given.end());
    EXPECT_EQ(runWith(args), std::vector<std::string>{"next"});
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
  EXPECT_EQ(runWith({env.dir / "Updater", "--nativePath", env.dir / "Missing.app"}),
            std::vector<std::string>{"next"});
  EXPECT_NE(env.logText().find("Starting application: " + env.dir / "Missing.app"),
            std::string::npos);
}

}  // namespace
}  // namespace fwtest
