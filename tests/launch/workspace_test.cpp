/*
 * Builds small application bundles in a temporary folder, asks the workspace to launch them, and
 * judges a launch by a file the started program leaves behind. That program is a shell script
 * which writes its arguments, session and standard input to a record beside the bundle, and a test
 * waits for the record before comparing it. Refused launches are judged by the false answer, and
 * in the test of unusable bundles also by the record staying absent.
 */
#include "osx/Workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The name goes into the XML as it is, so a caller whose name holds an ampersand or angle bracket
// must pass it already escaped.
std::string plist(const std::string& executable) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "  <key>CFBundleName</key>\n  <string>Updater</string>\n"
         "  <key>CFBundleExecutable</key>\n  <string>" +
         executable + "</string>\n</dict>\n</plist>\n";
}

// A program that records its arguments, its session and its standard input
// into record.txt beside the bundle, then a line "end".
const char* kRecorder = R"SH(#!/bin/sh
out="$(dirname "$0")/../../../record.txt"
for a in "$@"; do printf 'arg:%s\n' "$a"; done > "$out.tmp"
printf 'sid:%s\n' "$(cut -d' ' -f6 /proc/$$/stat)" >> "$out.tmp"
printf 'stdin:%s\n' "$(readlink /proc/$$/fd/0)" >> "$out.tmp"
echo end >> "$out.tmp"
mv "$out.tmp" "$out"
)SH";

class WorkspaceTest : public ::testing::Test {
 protected:
  // name is the file on disk and plistName the text the plist gives for it, so a test can make the
  // two disagree.
  std::string makeBundle(const std::string& name, const std::string& plistName,
                         const std::string& program = kRecorder, unsigned mode = 0755) {
    std::string bundle = tmp / "Updater.app";
    fwtest::writeFile(bundle + "/Contents/Info.plist", plist(plistName));
    fwtest::writeFile(bundle + "/Contents/MacOS/" + name, program);
    fs::permissions(bundle + "/Contents/MacOS/" + name, fs::perms(mode));
    return bundle;
  }
  std::string waitForRecord() {
    // The record may appear after the launch call has answered, so it is polled: 2000 rounds of 5
    // ms, about 10 seconds. The script renames a finished temporary file into place, so once the
    // name exists the content is whole.
    for (int i = 0; i < 2000 && !fs::exists(tmp / "record.txt"); ++i) {
      std::this_thread::sleep_for(5ms);
    }
    return fwtest::readFile(tmp / "record.txt");
  }
  fwtest::TempDir tmp;
};

TEST_F(WorkspaceTest, StartsTheBundleProgramDetachedWithArguments) {
  std::string bundle = makeBundle("Fernwatch Updater", "Fernwatch Updater");
  // A shell would change these arguments: split at the blank, drop the empty one, expand $HOME,
  // run echo, match files with the star.
  ASSERT_TRUE(osx::Workspace::sharedWorkspace().launchApplication(
      bundle, {"--nativePath", "/a b", "", "$HOME;echo x", "*"}));
  std::string record = waitForRecord();
  std::string expected = "arg:--nativePath\narg:/a b\narg:\narg:$HOME;echo x\narg:*\nsid:";
  // The prefix stops at "sid:" because the number after it differs by run; it also shows that no
  // argument follows the star.
  EXPECT_EQ(record.substr(0, expected.size()), expected);
  EXPECT_NE(record.find("stdin:/dev/null\n"), std::string::npos) << record;
  // A session of its own: not ours.
  EXPECT_EQ(record.find("sid:" + std::to_string(getsid(0)) + "\n"), std::string::npos) << record;
}

TEST_F(WorkspaceTest, ProgramNameWithEntities) {
  // The file has the plain name and the plist the escaped one, so the program is found only if the
  // entities are decoded.
  std::string bundle = makeBundle("A&B <x>", "A&amp;B &lt;x&gt;");
  EXPECT_EQ(osx::Workspace::bundleExecutablePath(bundle), bundle + "/Contents/MacOS/A&B <x>");
  ASSERT_TRUE(osx::Workspace::sharedWorkspace().launchApplication(bundle, {"one"}));
  EXPECT_EQ(waitForRecord().substr(0, 8), "arg:one\n");
}

TEST_F(WorkspaceTest, UnusableBundlesAreNotStarted) {
  struct Bad {
    const char* what;
    std::string name, plistName;
    unsigned mode;
  };
  // The third row's path would lead back to a program that exists and is executable, so only the
  // slash in its name can be the reason to refuse it.
  const Bad kBad[] = {{"program missing", "Other", "Updater", 0755},
                      {"not executable", "Updater", "Updater", 0644},
                      {"name with a slash", "Updater", "../MacOS/Updater", 0755},
                      {"empty name", "Updater", "", 0755}};
  for (const Bad& bad : kBad) {
    // makeBundle writes to the same path each time, so an earlier row's program would otherwise
    // remain beside the new one.
    fs::remove_all(tmp / "Updater.app");
    std::string bundle = makeBundle(bad.name, bad.plistName, kRecorder, bad.mode);
    EXPECT_FALSE(osx::Workspace::sharedWorkspace().launchApplication(bundle, {})) << bad.what;
  }
  EXPECT_FALSE(osx::Workspace::sharedWorkspace().launchApplication(tmp / "Nothing.app", {}));
  fwtest::writeFile(tmp / "NoPlist.app/Contents/MacOS/Updater", kRecorder);
  EXPECT_FALSE(osx::Workspace::sharedWorkspace().launchApplication(tmp / "NoPlist.app", {}));
  // A script started by mistake needs a moment to write its record; looking at once could miss it.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fs::exists(tmp / "record.txt"));
}

TEST_F(WorkspaceTest, ProgramThatCannotBeExecutedIsAFailure) {
  // The file exists and has its execute bits, so the failure comes from executing it. The literal
  // is split because the E would otherwise be read as one more hex digit of the escape.
  std::string bundle = makeBundle("Updater", "Updater",
                                  "\x7F"
                                  "ELF garbage",
                                  0755);
  EXPECT_FALSE(osx::Workspace::sharedWorkspace().launchApplication(bundle, {}));
}

}  // namespace
