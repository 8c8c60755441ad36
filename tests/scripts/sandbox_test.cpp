// scripts/sandbox: inside it only the folders named writable can be
// written; the rest of the machine, /tmp included, is out of reach.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace fwtest {
namespace {

namespace fs = std::filesystem;

TEST(Sandbox, OnlyTheNamedFoldersAreWritable) {
  TempDir writable;
  TempDir other;
  const std::string script = sourceDir() + "/scripts/sandbox";
  struct Case {
    std::string target;
    bool written;
  };
  const Case cases[] = {
      {writable / "made-inside", true},
      {other / "made-in-another-folder", false},
      {sourceDir() + "/made-in-the-source-tree", false},
      {"/etc/made-in-etc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    RunResult r =
        run(script, {script, writable.path(), "--", "/bin/sh", "-c", "echo x > \"$0\"", c.target});
    ASSERT_NE(r.exitCode, 125) << "the sandbox did not start: " << r.err;
    EXPECT_EQ(r.exitCode == 0, c.written) << r.err;
    EXPECT_EQ(fs::exists(c.target), c.written);
    std::error_code ec;
    fs::remove(c.target, ec);
  }
}

}  // namespace
}  // namespace fwtest
