/*
 * Checks how command lines are judged before anything runs, and how a folder is recognised as
 * lying inside another. The readers take the whole argument list, program name first, and answer
 * with a verdict; these tables compare its action only. The updater's reader is strict until the
 * arguments show a hand-over, while the launcher's looks for its own options in first place and
 * lets the rest through. The folder check needs real folders and a link on disk, made in a
 * temporary folder.
 */
#include "entry/CommandLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using commandline::Verdict;

// A target is refused when it is the folder or lies below it, however it is
// spelled; a sibling whose name merely begins the same is not below it.
TEST(CommandLine, WithinComparesResolvedFoldersNotTexts) {
  fwtest::TempDir tmp;
  // Resolved first, so that the link made below is the only one in the paths built from root.
  const std::string root = fs::canonical(tmp.path()).string();
  const std::string own = root + "/App.app/Contents/Updater.app";
  fs::create_directories(own + "/Contents");
  // Its path begins with the whole text of own, so comparing texts alone would wrongly call it
  // inside.
  fs::create_directories(root + "/App.app/Contents/Updater.apple");
  fs::create_symlink(own, root + "/link");
  struct Case {
    const char* name;
    std::string path;
    // Some of these paths do not exist: neither Contents/MacOS nor Contents/new is made, and the
    // answer must still be true.
    bool within;
  } cases[] = {
      {"itself", own, true},
      {"with a trailing slash", own + "/", true},
      {"its Contents", own + "/Contents", true},
      {"through ..", own + "/Contents/MacOS/..", true},
      {"not yet made, below it", own + "/Contents/new/deeper", true},
      {"through a link", root + "/link/Contents", true},
      {"the installation around it", root + "/App.app/Contents", false},
      {"a sibling with a longer name", root + "/App.app/Contents/Updater.apple", false},
      {"elsewhere", "/tmp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commandline::isWithin(c.path, own), c.within);
  }
}

TEST(CommandLine, TheUpdaterByHandTakesOnlyItsOwnOptionsAHandOverEverything) {
  // These three options together make a hand-over. The same "--help" that gives Help by hand gives
  // Run after them, since it belongs to the game.
  const std::vector<std::string> handOver = {"u",
                                             "--nativePath",
                                             "/A.app",
                                             "--nativeStartupPath",
                                             "/A.app/Contents",
                                             "--nativeExecutable",
                                             "/A.app/Contents/MacOS/launcher"};
  // Works on a copy, so each row starts from the same three options.
  auto after = [&handOver](std::vector<std::string> more) {
    std::vector<std::string> args = handOver;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // By hand, the updater's "--help" counts even after "--clean", and "--tmpDir" at the end is a
  // usage error because its value is missing.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Verdict::Action action;
  } cases[] = {
      {"nothing", {"u"}, Verdict::Run},
      {"own options",
       {"u", "--workDir", "w", "--clean", "--manifestUrl", "http://h/l"},
       Verdict::Run},
      {"help after others", {"u", "--clean", "--help"}, Verdict::Help},
      {"version", {"u", "--version"}, Verdict::Version},
      {"unknown", {"u", "--bogus"}, Verdict::Usage},
      {"a value as the last argument", {"u", "--tmpDir"}, Verdict::Usage},
      {"a word", {"u", "now"}, Verdict::Usage},
      {"a single dash", {"u", "-h"}, Verdict::Usage},
      {"hand-over with the player's options", after({"--server", "x", "word"}), Verdict::Run},
      {"hand-over with --help for the game", after({"--help"}), Verdict::Run},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commandline::readUpdater(c.args).action, c.action);
  }
  // For the launcher the place decides: "--version" first wins although "x" follows, but "--help"
  // after "--workDir w" is left for the game and the verdict is Run.
  struct LauncherCase {
    const char* name;
    std::vector<std::string> args;
    Verdict::Action action;
  } launcherCases[] = {
      {"help", {"l", "--help"}, Verdict::Help},
      {"version", {"l", "--version", "x"}, Verdict::Version},
      {"unknown options go to the game", {"l", "--bogus"}, Verdict::Run},
      {"help later goes to the game", {"l", "--workDir", "w", "--help"}, Verdict::Run},
  };
  for (const LauncherCase& c : launcherCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commandline::readLauncher(c.args).action, c.action);
  }
}

}  // namespace
