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

class ZipUnpackerTest : public ::testing::Test {
 protected:
  std::vector<std::string> unpack(const std::string& zip, const std::string& dest) {
    const std::string logPath = dir / "log.txt";
    {
      LogFile log(logPath, false, false);
      ZipUnpacker::unpackFile(File(zip), File(dest), nullptr, log);
    }
    return logLinesOf(logPath);
  }

  // Files (not directories) below root, as paths relative to it, sorted.
  static std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
    }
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
    fwtest::shell("zip -q " + options + " '" + dir / name + "' " + paths, dir / "src");
    return dir / name;
  }

  static std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  fwtest::TempDir dir;
};

TEST_F(ZipUnpackerTest, ExtractsArchivesOfTheZipCommand) {
  for (const char* options : {"-0", "-9"}) {
    SCOPED_TRACE(options);
    std::string zip = zipTree(std::string("tree") + options + ".zip", options);
    std::string dest = dir / (std::string("out") + options + "/nested");
    EXPECT_EQ(unpack(zip, dest), (std::vector<std::string>{"Unpack " + zip, "Unpack successful"}));
    EXPECT_EQ(filesBelow(dest),
              (std::vector<std::string>{"dir/a.txt", "dir/sub/b.bin", "dir/sub/empty"}));
    for (const char* f : {"dir/a.txt", "dir/sub/b.bin", "dir/sub/empty"}) {
      EXPECT_TRUE(readFile(dest + "/" + f) == readFile(dir / "src/" + f)) << f;
    }
  }
}

TEST_F(ZipUnpackerTest, FileWithoutItsDirectoryEntryStops) {
  std::string zip = zipTree("nodirs.zip", "-D", "dir/a.txt");
  std::string dest = dir / "out";
  std::vector<std::string> log = unpack(zip, dest);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "Unpack " + zip);
  EXPECT_EQ(log[1], "Could not open destination file: " + dest + "/dir/a.txt");
  EXPECT_TRUE(filesBelow(dest).empty());
}

TEST_F(ZipUnpackerTest, ArchivesThatCannotBeOpened) {
  writeFile(dir / "garbage.zip", "this is not a zip archive at all");
  std::string whole = readFile(zipTree("whole.zip", "-9"));
  writeFile(dir / "truncated.zip", whole.substr(0, whole.size() / 2));
  for (const std::string& zip : {dir / "missing.zip", dir / "garbage.zip", dir / "truncated.zip"}) {
    EXPECT_EQ(unpack(zip, dir / "out"),
              (std::vector<std::string>{"Unpack " + zip, zip + " not found"}));
  }
}

TEST_F(ZipUnpackerTest, EmptyArchiveSucceeds) {
  handBuiltZip(dir / "empty.zip", {});
  EXPECT_EQ(unpack(dir / "empty.zip", dir / "out"),
            (std::vector<std::string>{"Unpack " + dir / "empty.zip", "Unpack successful"}));
  EXPECT_TRUE(fs::is_directory(dir / "out"));
  // The bare end record, with a comment, and cut short.
  const std::string record = std::string("PK\x05\x06") + std::string(16, '\0');
  struct Case {
    const char* name;
    std::string content;
    bool empty;
  } cases[] = {{"with comment", record + std::string("\x05\0", 2) + "hello", true},
               {"comment cut short", record + std::string("\x05\0", 2) + "hel", false},
               {"record cut short", record.substr(0, 20), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "e.zip", c.content);
    EXPECT_EQ(
        unpack(dir / "e.zip", dir / "out"),
        (std::vector<std::string>{"Unpack " + dir / "e.zip",
                                  c.empty ? "Unpack successful" : dir / "e.zip" + " not found"}));
  }
}

TEST_F(ZipUnpackerTest, HostileNamesStayInsideTheDestination) {
  fwtest::TempDir outside;  // where an absolute name would land if taken as is
  const std::string absDir = outside.path().substr(1);
  const std::string longName(600, 'n');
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
    handBuiltZip(zipPath, {{"first.txt", "first"}, {"victim.bin", payload}, {"last.txt", "l"}},
                 deflate);
    std::string zip = readFile(zipPath);
    // The entry's data lies between its local header's name and the next
    // local header (30 bytes before "last.txt").
    std::size_t begin = zip.find("victim.bin") + 10, end = zip.find("last.txt") - 30;
    ASSERT_LT(begin + 64, end);
    for (std::size_t i = begin + (end - begin) / 3; i < begin + (end - begin) / 3 + 32; ++i)
      zip[i] ^= 0x21;
    writeFile(zipPath, zip);
    const std::string dest = dir / (deflate ? "d" : "s");
    writeFile(dest + "/victim.bin", "good old content");
    std::vector<std::string> log = unpack(zipPath, dest);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].rfind("Unpack error: -", 0), 0u) << log[1];
    if (!deflate) {
      EXPECT_EQ(log[1], "Unpack error: -105");
    }
    EXPECT_EQ(readFile(dest + "/victim.bin"), "good old content");
    EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"first.txt", "victim.bin"}));
  }
}

TEST_F(ZipUnpackerTest, DirectoryShorterThanItsCountStopsWithoutSuccess) {
  handBuiltZip(dir / "short.zip", {{"a.txt", "a"}, {"b.txt", "b"}});
  std::string zip = readFile(dir / "short.zip");
  ASSERT_EQ(zip.compare(zip.size() - 22, 4, "PK\x05\x06"), 0);
  zip[zip.size() - 22 + 8] = 3;   // entries on this disk
  zip[zip.size() - 22 + 10] = 3;  // entries in all
  writeFile(dir / "short.zip", zip);
  EXPECT_EQ(unpack(dir / "short.zip", dir / "out"),
            std::vector<std::string>{"Unpack " + dir / "short.zip"});
  EXPECT_EQ(filesBelow(dir / "out"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ZipUnpackerTest, ReplacesAProgramThatIsRunning) {
  const std::string dest = dir / "bundle";
  fs::create_directories(dest);
  fs::copy_file("/bin/sleep", dest + "/prog");
  fs::permissions(dest + "/prog", fs::perms::owner_all);
  pid_t pid = fork();
  if (pid == 0) {
    execl((dest + "/prog").c_str(), "prog", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Wait until the program runs: then it cannot be opened for writing.
  int fd = -1;
  for (int i = 0; i < 400; ++i) {
    fd = open((dest + "/prog").c_str(), O_WRONLY);
    if (fd < 0 && errno == ETXTBSY) break;
    if (fd >= 0) close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LT(fd, 0);
  EXPECT_EQ(errno, ETXTBSY);

  handBuiltZip(dir / "update.zip", {{"prog", "#!/bin/sh\necho new\n"}, {"other", "o"}});
  std::vector<std::string> log = unpack(dir / "update.zip", dest);
  EXPECT_EQ(log.back(), "Unpack successful");
  EXPECT_EQ(readFile(dest + "/prog"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"other", "prog"}));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the running program was disturbed";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(ZipUnpackerTest, DestinationsThatCannotBeWritten) {
  handBuiltZip(dir / "one.zip", {{"x", "data"}});
  writeFile(dir / "plainfile", "I am a file");
  fs::create_directories(dir / "hasdir/x");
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
  fwtest::RunOptions options;
  options.env["TMPDIR"] = dir.path();
  fwtest::RunResult r =
      fwtest::run("/bin/sh",
                  {"sh", "-c", "trap '' XFSZ; ulimit -f 256; exec \"$0\" unzip \"$1\" \"$2\"",
                   fwtest::publishTool(), dir / "big.zip", dest},
                  options);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("Could not write destination file: " + dest + "/big.bin"), std::string::npos)
      << r.err;
  EXPECT_EQ(readFile(dest + "/big.bin"), "good old content");
  EXPECT_EQ(filesBelow(dest), (std::vector<std::string>{"big.bin", "small.txt"}));
}

}  // namespace
