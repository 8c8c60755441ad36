// Process marks: they reach the programs this process starts and never grow
// this process's own environment, which other threads read without a lock;
// a taken mark goes no further.
#include "osx/ProcessMark.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "osx/Spawn.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

// What a started program sees of the variables names (space separated),
// as "NAME=value" or "NAME unset", one per line.
std::string seenByChild(const std::string& names) {
  fwtest::TempDir tmp;
  const std::string out = tmp / "seen.txt";
  const std::string script = "for n in " + names +
                             "; do eval \"v=\\${$n+set}\"; if [ \"$v\" = set ]; then "
                             "eval \"printf '%s=%s\\n' $n \\\"\\$$n\\\"\"; else "
                             "printf '%s unset\\n' $n; fi; done > '" +
                             out + "'";
  int error = 0;
  pid_t pid = osx::spawnProcess("/bin/sh", {"-c", script}, osx::SpawnOptions{}, error);
  EXPECT_GT(pid, 0) << error;
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return fwtest::readFile(out);
}

TEST(ProcessMarkTest, MarksReachStartedProgramsAndNotThisEnvironment) {
  char** const before = environ;
  // Many new names: adding them to the environment itself would have
  // reallocated its array under any thread reading it.
  for (int i = 0; i < 500; ++i) {
    osx::setProcessMark("FW_MARK_TEST_MANY_" + std::to_string(i), std::to_string(i));
  }
  osx::setProcessMark("FW_MARK_TEST_SET", "a value with spaces");
  EXPECT_EQ(environ, before);
  EXPECT_EQ(std::getenv("FW_MARK_TEST_SET"), nullptr);
  EXPECT_EQ(std::getenv("FW_MARK_TEST_MANY_7"), nullptr);
  EXPECT_EQ(seenByChild("FW_MARK_TEST_SET FW_MARK_TEST_MANY_7 PATH"),
            "FW_MARK_TEST_SET=a value with spaces\nFW_MARK_TEST_MANY_7=7\nPATH=" +
                std::string(std::getenv("PATH")) + "\n");
}

TEST(ProcessMarkTest, ATakenMarkGoesNoFurther) {
  const struct {
    const char* name;
    bool inherited;  // in the environment this process started with
    bool set;        // set by this process
    const char* value;
  } cases[] = {
      {
          "FW_MARK_TEST_INHERITED",
          true,
          false,
          "from the parent",
      },
      {
          "FW_MARK_TEST_SET_HERE",
          false,
          true,
          "from here",
      },
      {
          "FW_MARK_TEST_BOTH",
          true,
          true,
          "from here",
      },
      {
          "FW_MARK_TEST_NEITHER",
          false,
          false,
          "",
      },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.inherited) setenv(c.name, "from the parent", 1);
    if (c.set) osx::setProcessMark(c.name, "from here");
    EXPECT_EQ(osx::takeProcessMark(c.name), c.value);
    EXPECT_EQ(std::getenv(c.name), nullptr);
    EXPECT_EQ(seenByChild(c.name), std::string(c.name) + " unset\n");
    // Taken once, it is gone.
    EXPECT_EQ(osx::takeProcessMark(c.name), "");
  }
}

}  // namespace
