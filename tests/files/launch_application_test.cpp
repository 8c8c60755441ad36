/*
 * Checks File::launchApplication by starting a small shell script that writes down what it was
 * given. The tests then compare that record and the log with what was asked for, both for programs
 * that start and for those that cannot.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TempDir.h"
#include "files/File.h"
#include "files/LogFile.h"

namespace {

using fwtest::readFile;
using fwtest::TempDir;

// A program that records its working directory and its arguments.
std::string makeRecorder(const TempDir& tmp) {
  std::string prog = tmp / "recorder.sh";
  // The first write replaces an old record and the later ones append. The brackets show where each
  // argument begins and ends.
  fwtest::writeFile(prog, "#!/bin/sh\npwd > \"" + (tmp / "record") +
                              "\"\nfor a in \"$@\"; do echo \"[$a]\" >> \"" + (tmp / "record") +
                              "\"; done\n");
  chmod(prog.c_str(), 0755);
  return prog;
}

TEST(LaunchApplicationTest, StartsProgramWithArgumentsInDirectoryWithoutShell) {
  TempDir tmp;
  std::filesystem::create_directory(tmp / "work");
  LogFile log(tmp / "log", false, false);
  File prog(makeRecorder(tmp));
  // The record is read right after this call, so a launch with true has to last until the program
  // ends.
  ASSERT_TRUE(prog.launchApplication({"a b", "$HOME", "*"}, tmp / "work", true, log));
  std::string work = std::filesystem::canonical(tmp / "work").string();
  // A shell would have split "a b" and expanded the other two arguments.
  EXPECT_EQ(readFile(tmp / "record"), work + "\n[a b]\n[$HOME]\n[*]\n");
  EXPECT_EQ(readFile(tmp / "log"),
            "\xEF\xBB\xBF"
            "Launch directory " +
                (tmp / "work") + "\nLaunch file: " + prog.getPath() + "\n");
}

TEST(LaunchApplicationTest, EmptyDirectoryKeepsCurrentDirectoryAndLogsNoDirectoryLine) {
  TempDir tmp;
  LogFile log(tmp / "log", false, false);
  File prog(makeRecorder(tmp));
  ASSERT_TRUE(prog.launchApplication({}, "", true, log));
  EXPECT_EQ(readFile(tmp / "record"), std::filesystem::current_path().string() + "\n");
  EXPECT_EQ(readFile(tmp / "log").find("Launch directory"), std::string::npos);
}

TEST(LaunchApplicationTest, ProgramsThatCannotStartAnswerFalseWithNameAndReasonLogged) {
  TempDir tmp;
  fwtest::writeFile(tmp / "not-executable", "data");
  const std::string cases[] = {tmp / "not-executable", tmp / "missing", tmp.path()};
  for (const auto& path : cases) {
    // Opened without appending, so the text holds this case alone.
    LogFile log(tmp / "log", false, false);
    EXPECT_FALSE(File(path).launchApplication({"x"}, "", false, log)) << path;
    std::string text = readFile(tmp / "log");
    EXPECT_NE(text.find("NSInvalidArgumentException\n"), std::string::npos) << text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
  }
  LogFile log(tmp / "log", false, false);
  EXPECT_FALSE(File(makeRecorder(tmp)).launchApplication({}, tmp / "no-dir", true, log));
  // The program itself could run; the absent record shows that it was not started in some other
  // folder instead.
  EXPECT_FALSE(File(tmp / "record").exist());
}

}  // namespace
