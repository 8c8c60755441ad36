// The package index's text format: what the writer writes reads back the
// same, and the reader refuses every text that breaks the format, naming
// the line.
#include "files/PackageIndex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using package_index::Entry;
using package_index::Index;
using package_index::Patch;

// Each has the 64 lower-case hex digits of a SHA-256 digest. They differ so that a digest read
// into the wrong field shows.
const std::string kA(64, 'a'), kB(64, 'b'), kC(64, 'c'), kD(64, 'd');

// An index with one record of each kind. Written, it has seven lines: format, package, directory,
// file, previous, patch and end. The line numbers expected in the tests below count on this order,
// and the end record counts the six lines before it.
Index sample() {
  Index index;
  index.packageName = "fernwatch-osx-r2.zip";
  index.packageSize = 5000;
  index.packageSha256 = kA;
  Entry dir;
  dir.path = "Contents";
  dir.isDirectory = true;
  dir.mode = 0755;
  dir.offset = 0;
  // 30 bytes of header and the 9 of "Contents/", the folder's name in a zip with its slash. The
  // file's entry begins right there, at offset 39.
  dir.length = 39;
  Entry file;
  file.path = "Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater";
  file.mode = 0755;
  file.size = 3000;
  file.sha256 = kB;
  file.offset = 39;
  // Header, name and compressed data: 30 + 59 + 1200 = 1289. The entry ends at 39 + 1289 = 1328,
  // well within the package's 5000 bytes.
  file.length = 30 + file.path.size() + 1200;
  file.method = 8;
  file.compressed = 1200;
  index.entries = {dir, file};
  index.previousRelease = "r1";
  index.previousUrl = "https://example.org/rel/fernwatch-osx-r1.zip";
  index.previousSize = 4900;
  index.previousSha256 = kC;
  // The last two values name the patch's target and must match the file entry's path and digest,
  // or the reader refuses the index. The path and digest before them are what the patch starts
  // from.
  Patch patch{"fernwatch-osx-r2-from-r1.1.zst", 77, kD, file.path, kC, file.path, kB};
  index.patches = {patch};
  return index;
}

// Writes an index that must be valid: write() reports a refusal through problem, so a text there
// fails the calling test.
std::string written(const Index& index) {
  std::string problem;
  std::string text = package_index::write(index, problem);
  EXPECT_EQ(problem, "");
  return text;
}

TEST(PackageIndex, WhatIsWrittenReadsBackTheSame) {
  const Index index = sample();
  const std::string text = written(index);
  // rfind from position 0 matches only at the start of the text, which pins the format's first
  // line and the order of the package's fields.
  EXPECT_EQ(text.rfind("fernwatch-package-index\t1\npackage\tfernwatch-osx-r2.zip\t5000\t", 0), 0u)
      << text;
  Index back;
  ASSERT_EQ(package_index::read(text, back), "");
  ASSERT_EQ(back.entries.size(), 2u);
  const Entry& file = back.entries[1];
  EXPECT_EQ(file.path, index.entries[1].path);
  EXPECT_FALSE(file.isDirectory);
  EXPECT_EQ(file.mode, 0755u);
  EXPECT_EQ(file.size, 3000u);
  EXPECT_EQ(file.sha256, kB);
  EXPECT_EQ(file.offset, 39u);
  EXPECT_EQ(file.length, index.entries[1].length);
  EXPECT_EQ(file.method, 8u);
  EXPECT_EQ(file.compressed, 1200u);
  EXPECT_TRUE(back.entries[0].isDirectory);
  EXPECT_EQ(back.previousUrl, index.previousUrl);
  ASSERT_EQ(back.patches.size(), 1u);
  EXPECT_EQ(back.patches[0].name, "fernwatch-osx-r2-from-r1.1.zst");
  EXPECT_EQ(back.patches[0].fromSha256, kC);
  // Writing the index again covers the fields not compared one by one above, such as the previous
  // package's size.
  EXPECT_EQ(written(back), text);
  // Without patches there is no previous record.
  Index plain = sample();
  // The previous release's fields are still set; the empty patch list alone makes the writer leave
  // the record out, as the reader refuses one without a patch.
  plain.patches.clear();
  EXPECT_EQ(written(plain).find("previous"), std::string::npos);
}

// Replaces the first occurrence of from in text.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // A pattern that no longer occurs in the sample fails here, instead of leaving a row to test an
  // unbroken text. The text then comes back unchanged, since replace() would throw at npos.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(PackageIndex, TheReaderRefusesWhatBreaksTheFormat) {
  const std::string good = written(sample());
  const std::string file = "Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater";
  struct Row {
    std::string what;
    std::string text;
    std::string problem;
  };
  // Each row breaks the good text in one place, with enough neighbouring fields in the pattern to
  // hit the right occurrence. The carriage return of CR LF ends up in the digest, making it 65
  // characters. 18446744073709551616 is 2^64, one more than 64 bits hold. Offset 38 lies inside
  // the folder's entry, which ends at 39; a package of 1000 bytes ends before 1328; and a length
  // of 1229 is below the 1289 needed. The last row's end record counts its five lines correctly,
  // so only the patch is missing.
  const Row rows[] = {
      {"empty", "", "empty, not a package index"},
      {"another format", "PK\x03\x04", "not a package index"},
      {"another version", edited(good, "index\t1\n", "index\t2\n"),
       "package index version 2, this reader knows 1"},
      {"cut short", good.substr(0, good.find("previous")), "the index ends without its end record"},
      {"no final newline", good.substr(0, good.size() - 1),
       "line 7: the line does not end in a newline"},
      {"CR LF lines", edited(good, "\t5000\t" + kA + "\n", "\t5000\t" + kA + "\r\n"),
       "line 2: the package digest is not a SHA-256 digest"},
      {"wrong count", edited(good, "end\t6\n", "end\t5\n"),
       "line 7: the end record counts 5 records, the index has 6"},
      {"text after the end", good + "file\n", "line 7: text after the end record"},
      {"leading zero", edited(good, "\t3000\t", "\t03000\t"), "line 4: the size is not a number"},
      {"too large", edited(good, "\t3000\t", "\t18446744073709551616\t"),
       "line 4: the size is not a number"},
      {"upper-case digest", edited(good, "\t3000\t" + kB, "\t3000\t" + std::string(64, 'B')),
       "line 4: the digest is not a SHA-256 digest"},
      {"parent path", edited(good, "\t" + file + "\t0755", "\tContents/../x\t0755"),
       "line 4: the path is not a relative path"},
      {"absolute path", edited(good, "directory\tContents\t", "directory\t/Contents\t"),
       "line 3: the path is not a relative path"},
      {"mode not octal", edited(good, "\t0755\t3000", "\t0855\t3000"),
       "line 4: the mode is not four octal digits"},
      {"missing field", edited(good, "\t8\t1200\n", "\t8\n"),
       "line 4: a file record has 9 fields, this one 8"},
      {"unknown method", edited(good, "\t8\t1200\n", "\t12\t1200\n"),
       "line 4: method 12 is neither 0 (stored) nor 8 (deflated)"},
      {"overlapping entries", edited(good, "\t3000\t" + kB + "\t39\t", "\t3000\t" + kB + "\t38\t"),
       "line 4: the offset is not after the previous entry's end"},
      {"past the package", edited(good, "\t5000\t", "\t1000\t"),
       "line 4: the entry ends past the package's size"},
      {"length below the data",
       edited(good, "\t" + std::to_string(30 + file.size() + 1200) + "\t8", "\t1229\t8"),
       "line 4: the length is shorter than the entry's header, name and data"},
      {"patch of no file",
       edited(good, "\t" + kC + "\t" + file + "\t" + kB, "\t" + kC + "\tx\t" + kB),
       "line 6: the patch's target x is no file of the index"},
      {"patch of another content",
       edited(good, "\t" + kC + "\t" + file + "\t" + kB, "\t" + kC + "\t" + file + "\t" + kA),
       "line 6: the patch's target digest is not " + file + "'s"},
      {"patch name with a folder", edited(good, "fernwatch-osx-r2-from-r1.1.zst", "../p.zst"),
       "line 6: the patch's name is no name"},
      {"previous without patches",
       edited(good.substr(0, good.find("patch\t")), "", "") + "end\t5\n",
       "line 6: a previous record but no patch"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Index index;
    EXPECT_EQ(package_index::read(row.text, index), row.problem);
    EXPECT_TRUE(index.entries.empty());
  }
}

TEST(PackageIndex, TheWriterRefusesWhatCannotBeRead) {
  Index twice = sample();
  twice.patches.clear();
  Entry again = twice.entries[0];
  again.offset = 4000;
  twice.entries.push_back(again);
  std::string problem;
  EXPECT_EQ(package_index::write(twice, problem), "");
  EXPECT_EQ(problem, "line 5: Contents is listed twice");
  Index tab = sample();
  // A tab separates fields, so a path that holds one would be read back as two fields.
  tab.entries[1].path = "Contents/a\tb";
  EXPECT_EQ(package_index::write(tab, problem), "");
  EXPECT_NE(problem, "");
}

}  // namespace
