// The launcher's start-up as a subprocess, in a fake bundle with its own HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "Subprocess.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using fwtest::TempDir;

// A port on loopback where nothing listens: the manifest download fails at
// once, so start-up runs without any network.
const char* const kDeadManifest = "http://127.0.0.1:9/launcher.json";

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(tmp.path(), fs::perms::all, fs::perm_options::replace);
    launcher = tmp / "Fernwatch.app/Contents/MacOS/launcher";
    fs::create_directories(fs::path(launcher).parent_path());
    fs::copy_file(fwtest::binDir() + "/launcher", launcher);
    fs::create_directories(tmp / "home");
    fs::permissions(tmp / "home", fs::perms::all, fs::perm_options::replace);
    dataFolder = tmp / "home/Library/Application Support/fernwatch";
  }
  fwtest::RunResult start(std::vector<std::string> extra, const std::string& cwd = "") {
    std::vector<std::string> args{launcher, "--manifestUrl", kDeadManifest};
    args.insert(args.end(), extra.begin(), extra.end());
    fwtest::RunOptions options;
    options.env["HOME"] = tmp / "home";
    options.cwd = cwd.empty() ? tmp.path() : cwd;
    return fwtest::run(launcher, args, options);
  }
  std::vector<std::string> logLines() {
    std::istringstream in(fwtest::readFile(dataFolder + "/nativelog.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The run's own line comes first (after the byte-order mark); the
    // report follows it.
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }

  TempDir tmp;
  std::string launcher;
  std::string dataFolder;
};

TEST_F(StartupTest, LogStartsWithMarkAndTheTwelveReportLines) {
  auto result = start({});
  EXPECT_FALSE(result.timedOut);
  std::string log = fwtest::readFile(dataFolder + "/nativelog.txt");
  ASSERT_EQ(log.substr(0, 3), "\xEF\xBB\xBF");
  auto lines = logLines();
  ASSERT_GE(lines.size(), 12u) << log;
  std::string bundle = fs::canonical(tmp / "Fernwatch.app").string();
  // The run's own line, with the date and time it began, comes first.
  std::string first = log.substr(3, log.find('\n') - 3);
  EXPECT_TRUE(std::regex_match(first, std::regex("Fernwatch launcher 300-dev, run started "
                                                 "20[0-9][0-9]-[01][0-9]-[0-3][0-9] "
                                                 "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] UTC")))
      << first;
  const std::vector<std::string> expected = {
      "Native Launcher Version: 300-dev",
      "Operating System: OSX ",
      "Application Hash: ",
      "Application Data directory: " + dataFolder,
      "Executable Path: " + fs::canonical(launcher).string(),
      "App Directory dir: " + bundle + "/Contents",
      "Start dir: " + dataFolder,
      "Launcher dir: " + dataFolder,
      "TmpDir dir: " + dataFolder,
      "Java Launcher hash: ",
      "Java Version: ",
      "x64: 1",
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << "line " << i << ": " << lines[i];
  }
  EXPECT_EQ(lines[2].size(), std::string("Application Hash: ").size() + 40) << lines[2];
  // A development build has no key and was not built unsigned on purpose.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Manifest signatures: not checked (no trusted key compiled in)"),
            lines.end())
      << log;
}

TEST_F(StartupTest, WorkDirAndTmpDirFoldersAreCreated) {
  auto result = start({"--workDir", "games/w", "--tmpDir", tmp / "scratch/t"});
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(fs::is_directory(tmp / "games/w"));
  EXPECT_TRUE(fs::is_directory(tmp / "scratch/t"));
  std::string work = fs::canonical(tmp / "games/w").string();
  auto lines = logLines();
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[6], "Start dir: " + work);
  EXPECT_EQ(lines[7], "Launcher dir: " + work);
  EXPECT_EQ(lines[8], "TmpDir dir: " + tmp / "scratch/t");
}

// The directories the runtime report names for a root and a literal "~"
// given on the command line, in the real program with its real HOME rule.
TEST_F(StartupTest, RootAndTildeDirectoriesAreUsedAsGiven) {
  // With "--workDir /" the launcher's folder is "/", where the start takes
  // the installation's lock file: removed again when the test ends, unless
  // it was there before.
  struct RootLockCleanup {
    const char* path = "/updater.lock";
    bool wasThere = fs::exists(path);
    ~RootLockCleanup() {
      std::error_code ec;
      if (!wasThere) fs::remove(path, ec);
    }
  } rootLock;
  std::string cwd = fs::canonical(tmp.path()).string();
  std::string bundle = cwd + "/Fernwatch.app/Contents";
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string start, tmpDir;
  } cases[] = {
      {"work dir root", {"--workDir", "/"}, "/", "/"},
      {"work dir tilde", {"--workDir", "~"}, cwd + "/~", cwd + "/~"},
      {"tmp dir root", {"--tmpDir", "/"}, dataFolder, "/"},
      {"tmp dir tilde", {"--tmpDir", "~"}, dataFolder, "~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = start(c.options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err.find("Cannot start"), std::string::npos) << result.err;
    auto lines = logLines();
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[6], "Start dir: " + c.start);
    EXPECT_EQ(lines[7], "Launcher dir: " + c.start);
    EXPECT_EQ(lines[8], "TmpDir dir: " + c.tmpDir);
  }
  // Each "~" became a folder beside the place it was given for, and the
  // home folder holds only the data folder.
  EXPECT_TRUE(fs::is_directory(tmp / "~"));
  EXPECT_TRUE(fs::is_directory(bundle + "/~"));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "home"), fs::directory_iterator()), 1);
}

TEST_F(StartupTest, UnwriteableExecutableIsRefusedWithMinusOne) {
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    // root can write anywhere: run the case as an unprivileged user.
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  } else {
    fs::permissions(launcher,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  std::vector<std::string> args = prefix;
  args.insert(args.end(), {launcher, "--manifestUrl", kDeadManifest});
  fwtest::RunOptions options;
  options.env["HOME"] = tmp / "home";
  auto result = fwtest::run(prefix.empty() ? launcher : prefix[0], args, options);
  EXPECT_EQ(result.exitCode, 255) << result.err;
  EXPECT_NE(result.err.find("Fernwatch updater"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Unable to start Fernwatch, if you are running from a dmg, please "
                            "drag to Applications and try again"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("Unable to download"), std::string::npos) << result.err;
}

}  // namespace
