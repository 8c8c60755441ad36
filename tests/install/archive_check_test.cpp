// checkArchiveEntries over archives whose entries name one place in two
// spellings: each pair lands on one file when unpacked (the second replacing
// the first), so the archive is refused; names for distinct places pass.
#include "install/ArchiveCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/ArchiveFixtures.h"

namespace {

using fwtest::handBuiltZip;

TEST(ArchiveCheck, TwoSpellingsOfOnePlaceAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    const char* repeated;  // the entry named in the failure, "" when the archive passes
  } cases[] = {
      {"dot and ./dot", {{"dot", "first"}, {"./dot", "second"}}, "./dot"},
      {"a doubled slash", {{"a/", ""}, {"a/b", "1"}, {"a//b", "2"}}, "a//b"},
      {"a dot component", {{"a/", ""}, {"a/b", "1"}, {"a/./b", "2"}}, "a/./b"},
      {"a leading slash", {{"lib", "1"}, {"/lib", "2"}}, "/lib"},
      {"a backslash", {{"a/", ""}, {"a/b", "1"}, {"a\\b", "2"}}, "a\\b"},
      {"a directory and a file of its name", {{"x/", ""}, {"x", "file"}}, "x"},
      {"a file and a directory of its name", {{"x", "file"}, {"x/", ""}}, "x/"},
      {"names differing in case only", {{"Lib/", ""}, {"Lib/a", "1"}, {"lib/a", "2"}}, "lib/a"},
      {"the same name twice", {{"same", "1"}, {"same", "2"}}, "same"},
      {"distinct places", {{"a/", ""}, {"a/b", "1"}, {"a/bb", "2"}, {"ab", "3"}, {".a", "4"}}, ""},
      {"a directory and a file below it", {{"x/", ""}, {"x/x", "file"}}, ""},
  };
  fwtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = dir / "check.zip";
    handBuiltZip(zip, c.entries);
    InstallResult r = checkArchiveEntries(zip);
    if (*c.repeated == '\0') {
      EXPECT_TRUE(r.ok()) << r.cause << ": " << r.path;
      continue;
    }
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.phase, InstallResult::Phase::Unpack);
    EXPECT_EQ(r.cause, "entry repeated");
    EXPECT_EQ(r.path, c.repeated);
  }
}

// The check reads the directory as the unpacker does: valid archives whose
// names, comments or data hold the end records' signatures pass it.
TEST(ArchiveCheck, ReadsTheDirectoryTheUnpackerReads) {
  fwtest::TempDir dir;
  for (const char* kind :
       {"locator-name", "zip64-names", "locator-comment", "zip64-comment", "end-in-comment"}) {
    SCOPED_TRACE(kind);
    const std::string zip = dir / (std::string(kind) + ".zip");
    fwtest::signaturesInNamesZip(zip, kind);
    InstallResult r = checkArchiveEntries(zip);
    EXPECT_TRUE(r.ok()) << r.cause << ": " << r.path;
  }
}

}  // namespace
