/*
 * Checks loadJava by the exact lines it leaves in its log, and by exit code, stderr and the files
 * the Java side writes. Runs that fail before a virtual machine exists happen inside the test
 * process, where a fixture builds the settings and calls loadJava directly. Runs that do create
 * one go through a separate probe program, which gets the log path, runtime home, jar and start
 * directory as arguments. Both kinds build the expected log from the same start lines plus one
 * closing line, so a changed message or a changed order fails the comparison.
 */
#include "entry/loadJava.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "RuntimeFixture.h"
#include "entry/Settings.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "support/FakePlatform.h"
#include "support/Subprocess.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Takes away one empty line at most, so an empty argument that was really passed stays: {"a", "",
// ""} becomes {"a", ""}.
Lines withoutEmptyLast(Lines lines) {
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The lines loadJava logs up to the creation of the virtual machine.
Lines startLines(const std::string& home, const std::string& jar) {
  std::string classPath = "-Djava.class.path=" + jar;
  return {"Java lib dir: -Djava.library.path=" + home + "/lib", "Java jar file: " + classPath,
          "Option string: " + classPath, "Option string: " + classPath,
          "Option string: -XstartOnFirstThread"};
}

Lines plus(Lines lines, const std::string& last) {
  lines.push_back(last);
  return lines;
}

// loadJava in this process, for the cases that never create a virtual
// machine. Restores the current directory it changes.
class LoadJavaInProcess : public ::testing::Test {
 protected:
  // The platform is filled in before Settings is built from a pointer to it. The jar and start
  // directory are then set by hand, whatever Settings chose itself.
  void SetUp() override {
    previousDir = fs::current_path();
    fs::create_directories(tmp / "start");
    platform.appDataFolder = tmp / "start";
    platform.appDir = tmp / "start";
    platform.executable = tmp / "launcher";
    settings = std::make_unique<Settings>(&platform, arguments);
    settings->launcherJar = File(fwtest::fixtureJar("recorder"));
    settings->startDir = File(tmp / "start");
  }
  // Runs before the members are destroyed, so the process has left tmp / "start" by the time tmp
  // goes away.
  void TearDown() override { fs::current_path(previousDir); }
  // Reads the log while the LogFile is still open, so the lines must have reached the file by the
  // time loadJava returns.
  Lines run(const std::string& home, const std::string& library) {
    LogFile log(tmp / "log.txt", false, false);
    File javaHome(home), lib(library);
    loadJava(lib, javaHome, log, *settings, &platform);
    return fwtest::logLinesOf(tmp / "log.txt");
  }

  fs::path previousDir;
  // Declared before arguments, whose initialiser uses it; platform and arguments likewise come
  // before settings, so they outlive it.
  fwtest::TempDir tmp;
  fwtest::FakePlatform platform;
  std::vector<std::string> arguments{tmp / "launcher"};
  std::unique_ptr<Settings> settings;
};

TEST_F(LoadJavaInProcess, RuntimeWithoutLaunchLibrary) {
  std::string home = tmp / "jre";
  fwtest::makeRuntimeHome(home, {.library = false});
  EXPECT_EQ(run(home, home + "/lib/jli/libjli.dylib"),
            Lines{"Failed to open library: " + home + "/lib/jli/libjli.dylib"});
}

TEST_F(LoadJavaInProcess, LibraryWithoutCreateFunction) {
  // A library that opens but lacks the wanted function. The name has no slash, so the system's
  // search path finds it, and the jre directory need not exist.
  EXPECT_EQ(run(tmp / "jre", "libm.so.6"),
            Lines{"Failed to find JRELoadError: JLI_Launch not found"});
}

TEST_F(LoadJavaInProcess, RuntimeWithoutVirtualMachine) {
  std::string home = tmp / "jre";
  // The launch library is present here, so the start lines are logged and only the creation fails,
  // with -1 (JNI_ERR).
  fwtest::makeRuntimeHome(home, {.server = false});
  Lines lines = run(home, home + "/lib/jli/libjli.dylib");
  EXPECT_EQ(lines,
            plus(startLines(home, fwtest::fixtureJar("recorder")), "JNI_CreateJavaVM failed: -1"));
  // The change of directory is already done when the creation fails, and loadJava does not undo
  // it.
  EXPECT_EQ(fs::current_path(), fs::path(tmp / "start"));
}

TEST_F(LoadJavaInProcess, CanBeCalledAgainAfterAFailure) {
  std::string home = tmp / "missing";
  for (int i = 0; i < 3; ++i) {
    // The count stays 1 on the second and third run only because a new LogFile starts the same
    // file afresh.
    EXPECT_EQ(run(home, home + "/lib/jli/libjli.dylib").size(), 1u);
  }
}

// loadJava in the probe program, one virtual machine per process.
class LoadJavaProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    fwtest::makeRuntimeHome(home);
    fs::create_directories(start);
    // The Java side's directory is compared as text, so symbolic links are resolved first;
    // canonical needs the directory to exist.
    start = fs::canonical(start).string();
  }
  fwtest::RunResult probe(const std::string& jar, const Lines& args = {}) {
    Lines argv{"java_start_probe", tmp / "log.txt", home, jar, start};
    argv.insert(argv.end(), args.begin(), args.end());
    fwtest::RunOptions options;
    options.timeoutSeconds = 120;
    // As for every program that hosts a machine: what ThreadSanitizer sees
    // of the uninstrumented machine's own synchronisation is not a race.
    options.env["TSAN_OPTIONS"] =
        "suppressions=" + fwtest::sourceDir() + "/tests/e2e/jvm.tsan.supp";
    return fwtest::run(fwtest::binDir() + "/java_start_probe", argv, options);
  }
  Lines log() { return fwtest::logLinesOf(tmp / "log.txt"); }

  fwtest::TempDir tmp;
  std::string home = tmp / "jre";
  // The space in the name checks that such a path survives the whole way.
  std::string start = tmp / "start dir";
};

TEST_F(LoadJavaProbe, MainGetsExactlyTheJavaArguments) {
  std::string jar = fwtest::fixtureJar("recorder");
  // The first argument stands in the program name's place and does not reach main. The other five
  // do, including the empty one and the UTF-8 one, and two are appended: 5 + 2 = 7.
  auto result = probe(jar, {"dropped", "--alpha", "b c", "", "-x", "\xC3\xBCn\xC3\xAF"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(log(), plus(startLines(home, jar), "Java done!"));
  EXPECT_EQ(withoutEmptyLast(fwtest::logLinesOf(start + "/java-args.txt")),
            (Lines{"--alpha", "b c", "", "-x", "\xC3\xBCn\xC3\xAF", "--nativeLauncherVersion",
                   "300-dev"}));
  // The virtual machine ran with the jar as class path, in the start directory.
  EXPECT_EQ(withoutEmptyLast(fwtest::logLinesOf(start + "/java-props.txt")), (Lines{jar, start}));
  EXPECT_NE(result.out.find("launcher main ran with 7 arguments"), std::string::npos);
}

TEST_F(LoadJavaProbe, DefaultArgumentsOnly) {
  auto result = probe(fwtest::fixtureJar("recorder"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(withoutEmptyLast(fwtest::logLinesOf(start + "/java-args.txt")),
            (Lines{"--nativeLauncherVersion", "300-dev"}));
  EXPECT_EQ(log().back(), "Java done!");
}

TEST_F(LoadJavaProbe, MainClassMissingFromJar) {
  // Starts with the signature of a zip entry, but no archive follows.
  fwtest::writeFile(tmp / "corrupt.jar", std::string("PK\x03\x04 this is no archive"));
  for (std::string jar : {fwtest::fixtureJar("other"), tmp / "corrupt.jar", tmp / "no-such.jar"}) {
    auto result = probe(jar);
    EXPECT_EQ(result.exitCode, 0) << jar << "\n" << result.err;
    EXPECT_EQ(log(),
              plus(startLines(home, jar), "Main class net.fernwatch.launcher.Main not found"))
        << jar;
    // JNI class names use slashes, unlike the dotted name in the log.
    EXPECT_NE(result.err.find("net/fernwatch/launcher/Main"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(start + "/java-args.txt"));
  }
}

// An exception leaving main changes neither result: exit code 0 and "Java done!" are the same as
// after a normal return.
TEST_F(LoadJavaProbe, ExceptionFromMainIsNotExamined) {
  std::string jar = fwtest::fixtureJar("throws");
  auto result = probe(jar);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(log(), plus(startLines(home, jar), "Java done!"));
}

TEST_F(LoadJavaProbe, ClassWithoutMainEndsTheProcess) {
  std::string jar = fwtest::fixtureJar("nomain");
  auto result = probe(jar);
  // A parent sees only the low eight bits of an exit status, so exit(-1) would also show up as
  // 255.
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(log(), plus(startLines(home, jar), "Cant't find main() method"));
  EXPECT_NE(result.err.find("NoSuchMethodError"), std::string::npos) << result.err;
}

}  // namespace
