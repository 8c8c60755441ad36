// scripts/check-deps: the product's own tree follows its declared folder
// dependencies, and each kind of breach in a small tree is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace fwtest {
namespace {

namespace fs = std::filesystem;

// Runs the script under python3 and tells its outcomes apart by exit code: 0 for a tree that
// passes, 1 with findings on stdout, 2 with a message on stderr when there is no record to check
// against. One test checks the real build folder. The table test makes a fresh SmallTree for each
// case, changes a file or the record, and calls check(), which writes the record out and runs the
// script on that tree.
const std::string kScript = sourceDir() + "/scripts/check-deps";

TEST(CheckDeps, TheProductFollowsItsDeclaredFolders) {
  RunResult r = run("/usr/bin/python3", {"python3", kScript, FERNWATCH_BUILD_DIR});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// A tree of three folders, low <- mid <- top, that one change breaks.
struct SmallTree {
  TempDir dir;
  // Source names are relative to the library's folder, so low.cpp is src/low/low.cpp. A program
  // line gives its folder, then its name; tool_main.cpp lies in top but is listed only under the
  // program. The text stays in memory until check(), so a test can replace it first.
  std::string record =
      "library low sources=low.cpp deps=\n"
      "library mid sources=mid.cpp deps=low\n"
      "library top sources=top.cpp deps=mid,low\n"
      "program top tool files=tool_main.cpp deps=top,mid\n";
  SmallTree() {
    writeFile(dir / "src/low/low.h", "#pragma once\n");
    writeFile(dir / "src/low/low.cpp", "#include \"low/low.h\"\n");
    writeFile(dir / "src/mid/mid.h", "#pragma once\n#include \"low/low.h\"\n");
    // The <vector> include names no folder of the tree and must not count as a dependency.
    writeFile(dir / "src/mid/mid.cpp", "#include \"mid/mid.h\"\n#include <vector>\n");
    writeFile(dir / "src/top/top.cpp", "#include \"mid/mid.h\"\n#include \"low/low.h\"\n");
    writeFile(dir / "src/top/tool_main.cpp", "#include \"top/top.h\"\n#include \"mid/mid.h\"\n");
    writeFile(dir / "src/top/top.h", "#pragma once\n");
  }
  RunResult check() {
    // Written on each call, so a change to record takes effect only if made before check().
    writeFile(dir / "build/fernwatch-libraries.txt", record);
    return run("/usr/bin/python3", {"python3", kScript, dir / "build", "--src", dir / "src"});
  }
};

TEST(CheckDeps, ReportsEachBreach) {
  struct Case {
    std::string name;
    // A path the tree does not have yet adds a file, as extra.cpp and loose.cpp do.
    std::string file, content;  // written over the tree's, when file is set
    std::string record;         // replaces the record, when set
    std::string finding;        // "" for a tree that passes
  };
  const Case cases[] = {
      {"the tree as declared", "", "", "", ""},
      {"a backward include", "src/low/low.cpp", "#include \"mid/mid.h\"\n", "",
       "low/low.cpp:1: includes mid/, which the library low does not depend on"},
      {"an include through a header", "src/mid/mid.h", "#include \"top/top.h\"\n", "",
       "mid/mid.h:1: includes top/, which the library mid does not depend on"},
      {"a program's undeclared folder", "src/top/tool_main.cpp", "#include \"low/low.h\"\n", "",
       "top/tool_main.cpp:1: includes low/, which the program tool does not depend on"},
      {"a cycle", "", "",
       "library low sources=low.cpp deps=top\nlibrary mid sources=mid.cpp deps=low\n"
       "library top sources=top.cpp deps=mid,low\nprogram top tool files=tool_main.cpp "
       "deps=top,mid\n",
       "cycle: low -> top -> mid -> low"},
      {"a source in no list", "src/mid/extra.cpp", "int x;\n", "",
       "mid/extra.cpp: in no source list"},
      {"a listed source that is gone", "", "",
       "library low sources=low.cpp,gone.cpp deps=\nlibrary mid sources=mid.cpp deps=low\n"
       "library top sources=top.cpp deps=mid,low\nprogram top tool files=tool_main.cpp "
       "deps=top,mid\n",
       "low/gone.cpp: listed in the library but missing"},
      {"a dependency on a folder without a library", "", "",
       "library low sources=low.cpp deps=\nlibrary mid sources=mid.cpp deps=low,nowhere\n"
       "library top sources=top.cpp deps=mid,low\nprogram top tool files=tool_main.cpp "
       "deps=top,mid\n",
       "mid: DEPS names nowhere, which has no library"},
      {"a folder of sources outside every library", "src/loose/loose.cpp", "int y;\n", "",
       "loose: sources but neither a library nor a program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case keeps one breach from showing up in the next.
    SmallTree tree;
    if (!c.file.empty()) writeFile(tree.dir / c.file, c.content);
    if (!c.record.empty()) tree.record = c.record;
    RunResult r = tree.check();
    if (c.finding.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
      // Looks for the finding anywhere in the output, so further findings from the same change do
      // not fail the case.
      EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
    }
  }
}

TEST(CheckDeps, AMissingRecordAsksForTheConfigure) {
  TempDir empty;
  // The folder exists but holds no fernwatch-libraries.txt, which must not be taken for a breach
  // (1) or a pass (0).
  RunResult r = run("/usr/bin/python3", {"python3", kScript, empty.path()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("configure the build first"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace fwtest
