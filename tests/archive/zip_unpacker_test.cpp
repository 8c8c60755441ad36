// ZipUnpacker against archives made by the zip command and by hand, with
// hostile names, broken data, running programs and unwritable targets.
#include "files/ZipUnpacker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFixtures.h"
#include "files/LogFile.h"

namespace {

namespace fs = std::filesystem;
using fwtest::handBuiltZip;
using fwtest::logLinesOf;
using fwtest::readFile;
using fwtest::writeFile;

// gtest builds a new fixture object for each test, so each one works in a temporary directory of
// its own that holds its sources, archives, log and destination. A run is judged by the log lines
// that unpack() returns and by what filesBelow() finds afterwards; tests that need the phase,
// cause or path of a failure call ZipUnpacker::unpack directly.
class ZipUnpackerTest : public ::testing::Test {
 protected:
  // Goes through the logging entry point, so the log lines are the only result a caller sees.
  // Tests call this several times and compare the whole log, so a call must return its own lines
  // alone. The log lies beside the destination, not in it, and so stays out of filesBelow().
  std::vector<std::string> unpack(const std::string& zip, const std::string& dest) {
    const std::string logPath = dir / "log.txt";
    {
      // The inner block ends the log's lifetime before the file is read back.
      LogFile log(logPath, false, false);
      ZipUnpacker::unpackFile(File(zip), File(dest), nullptr, log);
    }
    return logLinesOf(logPath);
  }

  // Files (not directories) below root, as paths relative to it, sorted.
  static std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> files;
    // The iterator throws when root does not exist. A check that filesBelow(dest) is empty
    // therefore also demands that the destination folder was created.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      // fs::relative resolves symbolic links, so a link to a file would be listed by the path of
      // its target and not by its own name.
      if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
    }
    // Directory iteration has no fixed order; sorting lets callers compare with a literal list.
    std::sort(files.begin(), files.end());
    return files;
  }

  // A source tree src/dir/{a.txt,sub/b.bin,sub/empty} zipped by the zip
  // command with the given options.
  std::string zipTree(const std::string& name, const std::string& options,
                      const std::string& paths = "-r dir") {
    writeFile(dir / "src/dir/a.txt", "alpha\n");
    writeFile(dir / "src/dir/sub/b.bin", fwtest::sampleData(200 * 1024));
    writeFile(dir / "src/dir/sub/empty", "");
    // The command gets src as its second argument and paths relative to it, so entry names begin
    // with "dir/". The zip command updates an archive that already exists, so calls within one
    // test need different names.
    fwtest::shell("zip -q " + options + " '" + dir / name + "' " + paths, dir / "src");
    return dir / name;
  }

  // For expected lists holding a temporary path or a generated name, whose place in the order is
  // awkward to write out by hand.
  static std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  fwtest::TempDir dir;
};

TEST_F(ZipUnpackerTest, ExtractsArchivesOfTheZipCommand) {
  // -0 stores the data and -9 deflates it, so the same tree passes through both ways of reading an
  // entry, including a file of zero length.
  for (const char* options : {"-0", "-9"}) {
    SCOPED_TRACE(options);
    std::string zip = zipTree(std::string("tree") + options + ".zip", options);
    // Neither "out-0" nor "nested" exists yet, so the unpacker has to create more than one level
    // of the destination.
    std::string dest = dir / (std::string("out") + options + "/nested");
    EXPECT_EQ(unpack(zip, dest), (std::vector<std::string>{"Unpack " + zip, "Unpack successful"}));
    EXPECT_EQ(filesBelow(dest),
              (std::vector<std::string>{"dir/a.txt", "dir/sub/b.bin", "dir/sub/empty"}));
    for (const char* f : {"dir/a.txt", "dir/sub/b.bin", "dir/sub/empty"}) {
      // Comparing inside EXPECT_TRUE keeps up to 200 KiB of binary data out of a failure message.
      EXPECT_TRUE(readFile(dest + "/" + f) == readFile(dir / "src/" + f)) << f;
    }
  }
}

TEST_F(ZipUnpackerTest, FileWithoutItsDirectoryEntryStops) {
  // -D leaves out directory entries, so the archive holds just dir/a.txt. Parents of a file are
  // not made up from its name: without an entry for "dir/" the file cannot be opened and the
  // unpack stops.
  std::string zip = zipTree("nodirs.zip", "-D", "dir/a.txt");
  std::string dest = dir / "out";
  std::vector<std::string> log = unpack(zip, dest);
  // An assertion, not an expectation, because the next lines index into the vector.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "Unpack " + zip);
  EXPECT_EQ(log[1], "Could not open destination file: " + dest + "/dir/a.txt");
  EXPECT_TRUE(filesBelow(dest).empty());
}

TEST_F(ZipUnpackerTest, ArchivesThatCannotBeOpened) {
  writeFile(dir / "garbage.zip", "this is not a zip archive at all");
  std::string whole = readFile(zipTree("whole.zip", "-9"));
  // The end record sits at the tail of a ZIP file, so the first half starts like a good archive
  // but has no directory to find.
  writeFile(dir / "truncated.zip", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(unpack(dir / "missing.zip", dir / "out"),
            (std::vector<std::string>{"Unpack " + dir / "missing.zip",
                                      dir / "missing.zip" + " not found"}));
  for (const std::string& zip : {dir / "garbage.zip", dir / "truncated.zip"}) {
    SCOPED_TRACE(zip);
    EXPECT_EQ(unpack(zip, dir / "out"),
              (std::vector<std::string>{"Unpack " + zip, "Not a ZIP archive: " + zip}));
    // The direct call shows what the log line leaves out: a file that exists but is no archive
    // fails in phase Format and names the archive itself, while a missing one fails in phase Open.
    UnpackResult r = ZipUnpacker::unpack(zip, dir / "out", UnpackLimits{});
    EXPECT_EQ(r.phase, UnpackResult::Phase::Format);
    EXPECT_EQ(r.path, zip);
  }
  EXPECT_EQ(ZipUnpacker::unpack(dir / "missing.zip", dir / "out", UnpackLimits{}).phase,
            UnpackResult::Phase::Open);
  EXPECT_TRUE(filesBelow(dir / "out").empty());
}

TEST_F(ZipUnpackerTest, EmptyArchiveSucceeds) {
  handBuiltZip(dir / "empty.zip", {});
  EXPECT_EQ(unpack(dir / "empty.zip", dir / "out"),
            (std::vector<std::string>{"Unpack " + dir / "empty.zip", "Unpack successful"}));
  EXPECT_TRUE(fs::is_directory(dir / "out"));
  // The bare end record, with a comment, with junk after it, and cut short.
  const std::string record = std::string("PK\x05\x06") + std::string(16, '\0');
  // An end record is 22 bytes: the 20 in record, then a two-byte little-endian comment length.
  // "\x05\0" declares 5 bytes, so "hello" fits and "hel" is two short and refused. With length 0
  // the four bytes of "junk" are surplus and tolerated. Those length strings need their explicit
  // size, since a plain literal would end at the zero byte. The last case keeps 20 of the 22
  // bytes.
  struct Case {
    const char* name;
    std::string content;
    bool empty;
  } cases[] = {{"with comment", record + std::string("\x05\0", 2) + "hello", true},
               {"junk after the record", record + std::string("\0\0", 2) + "junk", true},
               {"comment cut short", record + std::string("\x05\0", 2) + "hel", false},
               {"record cut short", record.substr(0, 20), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "e.zip", c.content);
    EXPECT_EQ(unpack(dir / "e.zip", dir / "out"),
              (std::vector<std::string>{
                  "Unpack " + dir / "e.zip",
                  c.empty ? "Unpack successful" : "Not a ZIP archive: " + dir / "e.zip"}));
  }
}

TEST_F(ZipUnpackerTest, HostileNamesStayInsideTheDestination) {
  fwtest::TempDir outside;  // where an absolute name would land if taken as is
  // Without its leading slash the path can be used both as an absolute entry name and as the
  // relative path where that entry is expected below the destination.
  const std::string absDir = outside.path().substr(1);
  // Far beyond the 255 bytes that common file systems allow in one name. The entry is passed over
  // and the unpack still succeeds.
  const std::string longName(600, 'n');
  // Three outcomes are mixed here. Names that climb out with "..", written with either slash, are
  // skipped without failing the run; an absolute name loses its leading slash and lands below the
  // destination; a backslash counts as a separator, so "dir\back.txt" becomes dir/back.txt.
  handBuiltZip(dir / "hostile.zip", {{"../escaped.txt", "x"},
                                     {"dir/", ""},
                                     {"dir/../../escaped2.txt", "x"},
                                     {"dir\\..\\..\\escaped3.txt", "x"},
                                     {"..", "x"},
                                     {"dir/" + longName, "x"},
                                     {"/" + absDir + "/", ""},
                                     {"/" + absDir + "/abs.txt", "absolute"},
                                     {"dir\\back.txt", "backslash"},
                                     {"ok.txt", "fine"}});
  // The destination lies deep enough for an escape to be seen: "../escaped.txt" and
  // "dir/../../escaped2.txt" would both land in a/b, which the listing of dir/a at the end covers.
  const std::string dest = dir / "a/b/dest";
  EXPECT_EQ(unpack(dir / "hostile.zip", dest),
            (std::vector<std::string>{"Unpack " + dir / "hostile.zip", "Unpack successful"}));
  EXPECT_EQ(filesBelow(dest), sorted({absDir + "/abs.txt", "dir/back.txt", "ok.txt"}));
  EXPECT_EQ(readFile(dest + "/" + absDir + "/abs.txt"), "absolute");
  EXPECT_TRUE(filesBelow(outside.path()).empty());
  EXPECT_EQ(filesBelow(dir / "a"),
            sorted({"b/dest/" + absDir + "/abs.txt", "b/dest/dir/back.txt", "b/dest/ok.txt"}));
}

TEST_F(ZipUnpackerTest, BrokenEntryLeavesThePreviousFileInPlace) {
  // A stored entry with a damaged byte fails its checksum; a deflated one
  // with damaged data fails to inflate. Either way the old file stays.
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    const std::string payload = fwtest::sampleData(100 * 1024);
    std::string zipPath = dir / "broken.zip";
    // The damaged entry stands between two good ones, which shows both that earlier files stay and
    // that later ones are not reached.
    handBuiltZip(zipPath, {{"first.txt", "first"}, {"victim.bin", payload}, {"last.txt", "l"}},
                 deflate);
    std::string zip = readFile(zipPath);
    // The entry's data lies between its local header's name and the next
    // local header (30 bytes before "last.txt").
    std::size_t begin = zip.find("victim.bin") + 10, end = zip.find("last.txt") - 30;
    // Makes sure that the searches found a real stretch of data before bytes in it are changed.
    // find() returns the first match, which is the local header, since the central directory
    // repeats the names only after all the data.
    ASSERT_LT(begin + 64, end);
    // Changes 32 bytes starting a third of the way in. For the stored entry of 102400 bytes these
    // are data bytes 34133 to 34164. XOR with a nonzero value alters every byte it touches and
    // leaves the length alone, so sizes and offsets in the headers still hold.
    for (std::size_t i = begin + (end - begin) / 3; i < begin + (end - begin) / 3 + 32; ++i)
      zip[i] ^= 0x21;
    writeFile(zipPath, zip);
    const std::string dest = dir / (deflate ? "d" : "s");
    writeFile(dest + "/victim.bin", "good old content");
    std::vector<std::string> log = unpack(zipPath, dest);
    ASSERT_EQ(log.size(), 2u);
    // A stored entry can only fail its checksum; damaged deflate data fails
    // to inflate, to reach its size or its checksum.
    const std::vector<std::string> causes =
        deflate ? std::vector<std::string>{"Corrupt deflate data", "CRC-32 mismatch",
                                           "Entry shorter than its declared size",
                                           "Entry larger than its declared size"}
                : std::vector<std::string>{"CRC-32 mismatch"};
    // Where the inflater notices the damage depends on which bits were hit, so any of the listed
    // causes will do, but the line must still name the victim's destination path.
    EXPECT_TRUE(std::any_of(causes.begin(), causes.end(), [&](const std::string& cause) {
      return log[1] == cause + ": " + dest + "/victim.bin";
    })) << log[1];
    EXPECT_EQ(readFile(dest + "/victim.bin"), "good old content");
    // An exact list: last.txt was never reached, and no temporary file is left beside the old
    // victim.bin.
    EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"first.txt", "victim.bin"}));
  }
}

TEST_F(ZipUnpackerTest, DirectoryShorterThanItsCountWritesNothing) {
  handBuiltZip(dir / "short.zip", {{"a.txt", "a"}, {"b.txt", "b"}});
  std::string zip = readFile(dir / "short.zip");
  // With no archive comment the end record is exactly the last 22 bytes. The offsets patched below
  // count from its signature, so that is confirmed first.
  ASSERT_EQ(zip.compare(zip.size() - 22, 4, "PK\x05\x06"), 0);
  // The counts are two-byte little-endian fields. Both held 2, so changing the low byte alone
  // makes them 3 while the directory still has two records.
  zip[zip.size() - 22 + 8] = 3;   // entries on this disk
  zip[zip.size() - 22 + 10] = 3;  // entries in all
  writeFile(dir / "short.zip", zip);
  // The directory is read whole before anything is written.
  EXPECT_EQ(unpack(dir / "short.zip", dir / "out"),
            (std::vector<std::string>{"Unpack " + dir / "short.zip",
                                      "Broken central directory: " + dir / "short.zip"}));
  EXPECT_TRUE(filesBelow(dir / "out").empty());
}

TEST_F(ZipUnpackerTest, ReplacesAProgramThatIsRunning) {
  const std::string dest = dir / "bundle";
  fs::create_directories(dest);
  fs::copy_file("/bin/sleep", dest + "/prog");
  // The copy must be executable for the child to start it.
  fs::permissions(dest + "/prog", fs::perms::owner_all);
  // The child becomes the copied program and sleeps for 30 seconds, longer than the test needs. If
  // execl fails, _exit leaves at once, without running the rest of the tests or the parent's exit
  // handlers a second time.
  pid_t pid = fork();
  if (pid == 0) {
    execl((dest + "/prog").c_str(), "prog", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Wait until the program runs: then it cannot be opened for writing.
  int fd = -1;
  // Waits at most about two seconds, 400 rounds of 5 ms. Linux answers ETXTBSY to an open for
  // writing while a file is being executed; leaving the loop at that point keeps fd and errno as
  // they are for the two checks after it.
  for (int i = 0; i < 400; ++i) {
    fd = open((dest + "/prog").c_str(), O_WRONLY);
    if (fd < 0 && errno == ETXTBSY) break;
    if (fd >= 0) close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LT(fd, 0);
  EXPECT_EQ(errno, ETXTBSY);

  // The entry has the name of the running file. Writing into that file is impossible now, so
  // success means that the name was given a new file while the process kept the old one.
  handBuiltZip(dir / "update.zip", {{"prog", "#!/bin/sh\necho new\n"}, {"other", "o"}});
  std::vector<std::string> log = unpack(dir / "update.zip", dest);
  EXPECT_EQ(log.back(), "Unpack successful");
  EXPECT_EQ(readFile(dest + "/prog"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"other", "prog"}));
  // With WNOHANG, waitpid returns 0 while the child is still running; its pid here would mean that
  // it had ended.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the running program was disturbed";
  kill(pid, SIGKILL);
  // Collects the killed child so that no zombie outlives the test.
  waitpid(pid, nullptr, 0);
}

TEST_F(ZipUnpackerTest, DestinationsThatCannotBeWritten) {
  handBuiltZip(dir / "one.zip", {{"x", "data"}});
  writeFile(dir / "plainfile", "I am a file");
  fs::create_directories(dir / "hasdir/x");
  // In the first case no folder can be made below a plain file; in the second a directory already
  // has the entry's name. Both are reported alike, as a failure to open dest/x.
  struct Case {
    const char* name;
    std::string dest;
  } cases[] = {{"below a plain file", dir / "plainfile/sub"},
               {"target is a directory", dir / "hasdir"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unpack(dir / "one.zip", c.dest),
              (std::vector<std::string>{"Unpack " + dir / "one.zip",
                                        "Could not open destination file: " + c.dest + "/x"}));
  }
  EXPECT_EQ(readFile(dir / "plainfile"), "I am a file");
  EXPECT_TRUE(fs::is_directory(dir / "hasdir/x"));
}

TEST_F(ZipUnpackerTest, FullDiskLeavesThePreviousFileInPlace) {
  // The file size limit stands for a full disk: writes past it fail.
  const std::string payload = fwtest::sampleData(2 * 1024 * 1024);
  handBuiltZip(dir / "big.zip", {{"small.txt", "s"}, {"big.bin", payload}}, true);
  const std::string dest = dir / "dest";
  writeFile(dest + "/big.bin", "good old content");
  // The limit is set in a separate process, since a process keeps it for life and the other tests
  // write large files.
  fwtest::RunOptions options;
  options.env["TMPDIR"] = dir.path();
  // The arguments after the script become $0, $1 and $2: the tool, the archive and the
  // destination. ulimit -f counts blocks of 512 or 1024 bytes depending on the shell, so 256 of
  // them are at most 256 KiB, well below the 2 MiB entry. Going past the limit raises SIGXFSZ,
  // which would kill the tool; an ignored signal stays ignored across exec, so write fails with an
  // error instead.
  fwtest::RunResult r =
      fwtest::run("/bin/sh",
                  {"sh", "-c", "trap '' XFSZ; ulimit -f 256; exec \"$0\" unzip \"$1\" \"$2\"",
                   fwtest::publishTool(), dir / "big.zip", dest},
                  options);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("Could not write destination file: " + dest + "/big.bin"), std::string::npos)
      << r.err;
  EXPECT_EQ(readFile(dest + "/big.bin"), "good old content");
  // small.txt fits under the limit and stays, and the partly written data of big.bin leaves no
  // file behind.
  EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"big.bin", "small.txt"}));
}

}  // namespace

namespace {

using fwtest::ZipImage;
using Phase = UnpackResult::Phase;

class ZipLiesTest : public ZipUnpackerTest {
 protected:
  // first.txt, victim.bin (deflated, of the given size), last.txt.
  ZipImage victimArchive(std::size_t victimSize) {
    handBuiltZip(
        dir / "base.zip",
        {{"first.txt", "first"}, {"victim.bin", fwtest::sampleData(victimSize)}, {"last.txt", "l"}},
        true);
    return ZipImage{readFile(dir / "base.zip")};
  }
};

// Archives that lie about an entry, for an entry inflated whole and one
// streamed (larger than the whole-entry limit): each is a failure naming
// the lie, and the lying entry leaves nothing behind.
TEST_F(ZipLiesTest, LyingEntriesAreFailures) {
  // lie is a plain function pointer, so the lambdas must not capture anything. The two causes
  // differ in one case only, where inflating in one piece and streaming notice the fault
  // differently.
  struct Case {
    const char* name;
    void (*lie)(ZipImage&);
    Phase phase;
    const char* causeWhole;
    const char* causeStreamed;
  } cases[] = {
      {"checksum changed",
       [](ZipImage& z) {
         // The offsets are those of a central directory record: 8 flags, 10 method, 16 CRC-32, 20
         // compressed size, 24 uncompressed size. The current value is read from there, and
         // flipping its lowest bit is sure to make the checksum wrong.
         z.putBoth("victim.bin", 16, 4, z.get(z.central("victim.bin") + 16, 4) ^ 1);
       },
       Phase::Verify, "CRC-32 mismatch", "CRC-32 mismatch"},
      {"declared size one byte larger",
       [](ZipImage& z) {
         // The data inflates correctly but ends one byte before the declared size.
         z.putBoth("victim.bin", 24, 4, z.get(z.central("victim.bin") + 24, 4) + 1);
       },
       Phase::Verify, "Entry shorter than its declared size",
       "Entry shorter than its declared size"},
      {"declared size one byte smaller",
       [](ZipImage& z) {
         // Phase Limit, not Verify: the declared size is a ceiling for the output, and the data
         // would go one byte past it.
         z.putBoth("victim.bin", 24, 4, z.get(z.central("victim.bin") + 24, 4) - 1);
       },
       Phase::Limit, "Entry larger than its declared size", "Entry larger than its declared size"},
      {"deflate stream ends before its size",
       [](ZipImage& z) {
         // Halving the compressed size cuts the input off in mid-stream. last.txt can still be
         // located, because the central directory holds its own offset for it.
         z.putBoth("victim.bin", 20, 4, z.get(z.central("victim.bin") + 20, 4) / 2);
       },
       Phase::Format, "Corrupt deflate data", "Entry data cut short"},
      {"method 12 (bzip2)", [](ZipImage& z) { z.putBoth("victim.bin", 10, 2, 12); }, Phase::Format,
       "Unsupported compression method 12", "Unsupported compression method 12"},
      {"encrypted", [](ZipImage& z) { z.putBoth("victim.bin", 8, 2, 1); }, Phase::Format,
       "Encrypted entry", "Encrypted entry"},
  };
  // 100 KiB is inflated whole. 9 MiB is above the 8 MiB boundary used in the next line and is
  // streamed.
  for (std::size_t size : {100u * 1024, 9u << 20}) {
    const bool streamed = size > (8u << 20);
    ZipImage base = victimArchive(size);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (streamed ? ", streamed" : ", whole"));
      // Each case changes a fresh copy, so the lies do not add up.
      ZipImage zip = base;
      c.lie(zip);
      writeFile(dir / "lie.zip", zip.bytes);
      const std::string dest = dir / "out";
      // Clears the files of the previous case; otherwise an old first.txt could satisfy the
      // listing below.
      fs::remove_all(dest);
      UnpackResult r = ZipUnpacker::unpack(dir / "lie.zip", dest, UnpackLimits{});
      EXPECT_EQ(r.phase, c.phase) << r.cause;
      EXPECT_EQ(r.cause, streamed ? c.causeStreamed : c.causeWhole);
      EXPECT_EQ(r.path, dest + "/victim.bin");
      EXPECT_EQ(filesBelow(dest), std::vector<std::string>{"first.txt"});
      // The facade logs the same failure.
      EXPECT_EQ(unpack(dir / "lie.zip", dir / "out2").back(),
                r.cause + ": " + dir / "out2/victim.bin");
    }
  }
}

// Entries that share or cut into each other's data, and archives whose
// declared total passes the limit, are refused before anything is written.
TEST_F(ZipLiesTest, OverlapsAndTotalsAreRefusedBeforeWriting) {
  // A bomb: 20 directory entries naming one local file of 4 MiB of zeros.
  handBuiltZip(dir / "one.zip", {{"a", std::string(4 << 20, '\0')}}, true);
  ZipImage one{readFile(dir / "one.zip")};
  // The archive has one entry, so everything between the start of the directory and the end record
  // is a single directory record.
  const std::size_t cd = one.directoryOffset(), cdSize = one.endRecord() - cd;
  // Keeps only the local header and its data; the copied directory records and the end record are
  // appended after it.
  ZipImage bomb{one.bytes.substr(0, cd)};
  for (char name = 'a'; name < 'a' + 20; ++name) {
    std::string record = one.bytes.substr(cd, cdSize);
    // The name follows the 46 fixed bytes of a record. Replacing one letter by another, 'a' to
    // 't', keeps the record size, and the local header offset is left alone, so all 20 records
    // point to the same data.
    record[46] = name;
    bomb.bytes += record;
  }
  std::string end = one.bytes.substr(one.endRecord());
  bomb.bytes += end;
  // The end record must match the longer directory: entry counts at 8 and 10, directory size at
  // 12. The directory still starts at the same place, so its offset needs no change.
  bomb.put(bomb.endRecord() + 8, 2, 20);
  bomb.put(bomb.endRecord() + 10, 2, 20);
  bomb.put(bomb.endRecord() + 12, 4, cdSize * 20);

  ZipImage intoNext = victimArchive(100 * 1024);
  // Offset 42 of a directory record holds the position of the local header. last.txt now claims to
  // start 100 bytes after the start of victim.bin's header, inside that entry's range.
  intoNext.put(intoNext.central("last.txt") + 42, 4, intoNext.local("victim.bin") + 100);

  // The bomb declares 20 times 4 MiB, 80 MiB in all, and is refused for the overlap, not for its
  // total. The last case has a sound archive of 4194304 bytes and a limit of 4194303, one byte too
  // few.
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t limit;
    Phase phase;
    const char* cause;
  } cases[] = {
      {"entries sharing one local file", bomb.bytes, UnpackLimits::kDefaultMaxOutput, Phase::Format,
       "Overlapping entries"},
      {"data running into the next entry", intoNext.bytes, UnpackLimits::kDefaultMaxOutput,
       Phase::Format, "Overlapping entries"},
      {"declared total over the limit", one.bytes, (4 << 20) - 1, Phase::Limit,
       "Archive larger than the unpack limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "bad.zip", c.bytes);
    const std::string dest = dir / "out";
    UnpackLimits limits;
    limits.maxOutput = c.limit;
    UnpackResult r = ZipUnpacker::unpack(dir / "bad.zip", dest, limits);
    EXPECT_EQ(r.phase, c.phase);
    EXPECT_EQ(r.cause, c.cause);
    // The fault concerns the archive as a whole, so the path is the archive and not a destination
    // file.
    EXPECT_EQ(r.path, dir / "bad.zip");
    EXPECT_TRUE(filesBelow(dest).empty());
  }
  // At exactly the limit the archive unpacks.
  UnpackLimits exact;
  exact.maxOutput = 4 << 20;
  EXPECT_TRUE(ZipUnpacker::unpack(dir / "one.zip", dir / "exact", exact).ok());
  EXPECT_EQ(fs::file_size(dir / "exact/a"), 4u << 20);
}

// Archives of other writers and shapes: every valid one unpacks, every one
// with a method we do not decode is refused whole for that entry.
TEST_F(ZipUnpackerTest, ArchivesOfOtherShapes) {
  const std::string data = fwtest::sampleData(300 * 1024, 7);
  writeFile(dir / "data", data);
  // The kinds differ in layout. "comment" has the longest comment possible, so the end record
  // starts 65557 bytes before the end of the file. "junk" adds 4096 bytes after the archive.
  // "zip64" forces Zip64 fields onto a small entry. "descriptors" writes to a target that cannot
  // seek, so zipfile puts sizes and CRC after the data instead of in the local header.
  const std::string script =
      "import sys, zipfile, io, os\n"
      "kind, out, src = sys.argv[1], sys.argv[2], sys.argv[3]\n"
      "data = open(src, 'rb').read()\n"
      "method = {'bzip2': zipfile.ZIP_BZIP2, 'lzma': zipfile.ZIP_LZMA}.get(kind, "
      "zipfile.ZIP_DEFLATED)\n"
      "buf = io.BytesIO()\n"
      "class Unseekable(io.RawIOBase):\n"
      "    def writable(self): return True\n"
      "    def write(self, b): return buf.write(b)\n"
      "target = Unseekable() if kind == 'descriptors' else buf\n"
      "with zipfile.ZipFile(target, 'w', method) as z:\n"
      "    if kind == 'comment': z.comment = b'c' * 65535\n"
      "    z.writestr('first.txt', b'first')\n"
      "    with z.open('data.bin', 'w', force_zip64=(kind == 'zip64')) as f: f.write(data)\n"
      "raw = buf.getvalue()\n"
      "if kind == 'junk': raw += bytes(range(256)) * 16\n"
      "open(out, 'wb').write(raw)\n";
  struct Case {
    const char* kind;
    bool ok;
    const char* cause;
  } cases[] = {{"comment", true, ""},
               {"junk", true, ""},
               {"zip64", true, ""},
               {"descriptors", true, ""},
               {"bzip2", false, "Unsupported compression method 12"},
               {"lzma", false, "Unsupported compression method 14"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string zip = dir / (std::string(c.kind) + ".zip");
    fwtest::python(script, {c.kind, zip, dir / "data"});
    const std::string dest = dir / (std::string(c.kind) + ".out");
    UnpackResult r = ZipUnpacker::unpack(zip, dest, UnpackLimits{});
    EXPECT_EQ(r.ok(), c.ok) << r.cause;
    // For the valid kinds this also checks that a success carries no cause.
    EXPECT_EQ(r.cause, c.cause);
    if (c.ok) {
      EXPECT_TRUE(readFile(dest + "/data.bin") == data);
      EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"data.bin", "first.txt"}));
    } else {
      // Python wrote every entry with that method: the first one stops it.
      EXPECT_TRUE(filesBelow(dest).empty());
      EXPECT_EQ(r.path, dest + "/first.txt");
    }
    // The system's unzip agrees on the valid ones.
    if (c.ok) fwtest::shell("unzip -tqq '" + zip + "'");
  }
}

// Names chosen to meet our own staging names, and names at the component
// limit, replace existing files like any other.
TEST_F(ZipUnpackerTest, NamesNeverMeetTheStagingFiles) {
  // 255 bytes is the usual limit for one path component. Such a name leaves no room for a suffix,
  // so a staged file cannot simply be called after its target.
  const std::string longName(255, 'L');
  const std::vector<std::pair<std::string, std::string>> entries = {
      {".fernwatch-unzip", "a file named like the staging folder"},
      {"a", "new a"},
      {"a.unzip.tmp", "new tmp"},
      {".fernwatch-unzip-1/", ""},
      {".fernwatch-unzip-1/0", "a file named like a staged file"},
      {longName, "new long"},
  };
  handBuiltZip(dir / "names.zip", entries);
  const std::string dest = dir / "out";
  for (const auto& [name, data] : entries) {
    // Puts an old file in the place of every file entry, so each one is a replacement. Names
    // ending in a slash are directory entries and have no content.
    if (name.back() != '/') writeFile(dest + "/" + name, "old");
  }
  EXPECT_EQ(unpack(dir / "names.zip", dest).back(), "Unpack successful");
  for (const auto& [name, data] : entries) {
    SCOPED_TRACE(name.substr(0, 40));
    if (name.back() != '/') {
      EXPECT_EQ(readFile(dest + "/" + name), data);
    }
  }
  // The exact list also shows that no staging folder or file remains after a successful run.
  EXPECT_EQ(filesBelow(dest),
            sorted({".fernwatch-unzip", ".fernwatch-unzip-1/0", "a", "a.unzip.tmp", longName}));
  // One byte more than a component may hold stops the unpack by name.
  handBuiltZip(dir / "toolong.zip", {{longName + "L", "x"}});
  // One byte over the limit is a failure, unlike the 600-byte name in the hostile archive, which
  // is skipped.
  EXPECT_EQ(unpack(dir / "toolong.zip", dest).back(),
            "Could not open destination file: " + dest + "/" + longName + "L");
}

// Symbolic links in the destination are never written through: a linked
// directory stops the unpack, a linked file is replaced by the entry.
TEST_F(ZipUnpackerTest, SymbolicLinksAreNeverFollowed) {
  fwtest::TempDir outside;
  writeFile(outside / "victim", "outside content");
  const std::string dest = dir / "out";
  fs::create_directories(dest);
  fs::create_directory_symlink(outside.path(), dest + "/linkdir");
  fs::create_symlink(outside / "victim", dest + "/linkfile");
  // The target does not exist. Opening this link for writing would create outside/dangling, which
  // the listing of outside would show.
  fs::create_symlink(outside / "dangling", dest + "/dangling");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string lastLine;
  } cases[] = {
      {"file below a linked directory",
       {{"linkdir/", ""}, {"linkdir/victim", "written through"}},
       "Refusing to write through a symbolic link: " + dest + "/linkdir"},
      {"file below a linked directory, no directory entry",
       {{"linkdir/victim", "written through"}},
       "Refusing to write through a symbolic link: " + dest + "/linkdir"},
      {"nested directory below a linked one",
       {{"linkdir/sub/", ""}},
       "Refusing to write through a symbolic link: " + dest + "/linkdir"},
      {"file over links",
       {{"linkfile", "replaced"}, {"dangling", "replaced"}},
       "Unpack successful"},
  };
  // The cases share one destination, so their order matters: the first three are refused and leave
  // the links in place, and the last one replaces two of them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handBuiltZip(dir / "links.zip", c.entries);
    EXPECT_EQ(unpack(dir / "links.zip", dest).back(), c.lastLine);
  }
  EXPECT_EQ(readFile(outside / "victim"), "outside content");
  EXPECT_EQ(filesBelow(outside.path()), std::vector<std::string>{"victim"});
  // is_symlink looks at the name itself and does not follow it, so this tells a new regular file
  // from a link whose target was rewritten.
  EXPECT_FALSE(fs::is_symlink(dest + "/linkfile"));
  EXPECT_EQ(readFile(dest + "/linkfile"), "replaced");
  EXPECT_EQ(readFile(dest + "/dangling"), "replaced");
}

TEST_F(ZipUnpackerTest, ExecuteBitsOfUnixEntriesAreKept) {
  writeFile(dir / "src/dir/run.sh", "#!/bin/sh\necho hi\n");
  writeFile(dir / "src/dir/plain.txt", "plain");
  fs::permissions(dir / "src/dir/run.sh", fs::perms(0755));
  fs::permissions(dir / "src/dir/plain.txt", fs::perms(0644));
  // On Unix the zip command records each file's permission bits in its entry, which is where the
  // unpacker can learn that run.sh is executable.
  fwtest::shell("zip -q -r '" + dir / "modes.zip" + "' dir", dir / "src");
  const std::string dest = dir / "out";
  // Both on a fresh unpack and when replacing existing files.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(unpack(dir / "modes.zip", dest).back(), "Unpack successful");
    // Only the owner's execute bit is compared, so the umask's usual effect on group and other
    // bits does not matter.
    EXPECT_EQ(fs::status(dest + "/dir/run.sh").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(fs::status(dest + "/dir/plain.txt").permissions() & fs::perms::owner_exec,
              fs::perms::none);
  }
  // Running the script proves both the execute bit and the content.
  fwtest::RunResult ran = fwtest::run(dest + "/dir/run.sh", {"run.sh"});
  EXPECT_EQ(ran.out, "hi\n");
}

}  // namespace
