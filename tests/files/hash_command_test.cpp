// fernwatch-publish hash, run as a program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

std::string publishTool() { return fwtest::binDir() + "/fernwatch-publish"; }

// Runs the hash command with args after it. argv starts with the bare program name, because run()
// takes the path of the executable separately.
fwtest::RunResult hash(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"fernwatch-publish", "hash"};
  argv.insert(argv.end(), args.begin(), args.end());
  return fwtest::run(publishTool(), argv);
}

// What the coreutils program (sha1sum, sha256sum) prints for path, as one
// digest and a line feed.
std::string coreutilsLine(const std::string& program, const std::string& path) {
  // The program prints the digest, blanks and the path, so the text up to the first blank is the
  // digest. Without a blank, find() gives npos and the whole output stays, which then fails the
  // comparison.
  fwtest::RunResult r = fwtest::run("/usr/bin/" + program, {program, path});
  return r.out.substr(0, r.out.find(' ')) + "\n";
}

// The fixed seed gives the same bytes in every run, so a failure can be repeated.
std::string randomBytes(std::size_t n) {
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// Both digests, each against its coreutils program.
TEST(HashCommandTest, PrintsTheDigestAndALineFeed) {
  fwtest::TempDir dir;
  // The large content is 3145739 bytes, 11 more than a multiple of 64, so the digest's last block
  // of input is a partial one.
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {{"abc", "abc"}, {"empty", ""}, {"large", randomBytes(3 * 1024 * 1024 + 11)}};
  // Without an option the command gives SHA-1; --sha256 selects the other digest.
  struct Digest {
    std::vector<std::string> option;
    const char* program;
  } digests[] = {{{}, "sha1sum"}, {{"--sha256"}, "sha256sum"}};
  for (const auto& digest : digests) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(digest.program) + ", " + c.name);
      fwtest::writeFile(dir / c.name, c.content);
      std::vector<std::string> args = digest.option;
      args.push_back(dir / c.name);
      fwtest::RunResult r = hash(args);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, coreutilsLine(digest.program, dir / c.name));
      EXPECT_EQ(r.err, "");
    }
  }
  // The loop has left the file abc in place. Its SHA-1 is written out here, so this check does not
  // depend on coreutils.
  EXPECT_EQ(hash({dir / "abc"}).out, "a9993e364706816aba3e25717850c26c9cd0d89d\n");
}

// The launcher's paths may carry backslashes or a trailing slash; the tool
// reads them the same way.
TEST(HashCommandTest, ReadsPathsAsTheLauncherDoes) {
  fwtest::TempDir dir;
  fwtest::writeFile(dir / "sub/abc", "abc");
  // On this platform a backslash is an ordinary character in a name, so the first path finds
  // sub/abc only if the tool turns it into a separator. The second would fail as "not a directory"
  // if it were opened with its slash.
  for (const std::string& path : {dir / "sub\\abc", dir / "sub/abc/"}) {
    fwtest::RunResult r = hash({path});
    EXPECT_EQ(r.exitCode, 0) << path << ": " << r.err;
    EXPECT_EQ(r.out, "a9993e364706816aba3e25717850c26c9cd0d89d\n") << path;
  }
}

TEST(HashCommandTest, RefusesWhatIsNotAFile) {
  fwtest::TempDir dir;
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {{dir / "missing", "no such file"},
               {dir / "missing/deeper", "no such file"},
               {dir.path(), "directory"}};
  // A refusal leaves stdout empty, so a script that captures the digest gets nothing, and stderr
  // carries both the cause and the path as it was given.
  for (const auto& c : cases) {
    fwtest::RunResult r = hash({c.path});
    EXPECT_EQ(r.exitCode, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
  }
}

TEST(HashCommandTest, RefusesAFileItCannotRead) {
  fwtest::TempDir dir;
  // Another user must be able to pass through the folder, so that the file's own mode 0 is what
  // stops the read.
  chmod(dir.path().c_str(), 0755);
  fwtest::writeFile(dir / "secret", "abc");
  chmod((dir / "secret").c_str(), 0);
  std::string program = publishTool();
  std::vector<std::string> argv = {"fernwatch-publish", "hash", dir / "secret"};
  if (geteuid() == 0) {  // root reads anything: run as nobody
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups", program};
    // A run of --help shows first whether nobody can start the tool at all, for example when the
    // build folder is closed to other users. Otherwise that failure would pass for the unreadable
    // file's.
    fwtest::RunResult probe =
        fwtest::run("/usr/bin/setpriv",
                    {asNobody[0], asNobody[1], asNobody[2], asNobody[3], program, "--help"});
    if (probe.exitCode != 0) GTEST_SKIP() << "the tool cannot be run as nobody: " << probe.err;
    // asNobody ends with the tool's full path, which takes the place of the bare name: setpriv,
    // its options, the tool, hash, the file.
    argv.erase(argv.begin());
    argv.insert(argv.begin(), asNobody.begin(), asNobody.end());
    program = "/usr/bin/setpriv";
  }
  fwtest::RunResult r = fwtest::run(program, argv);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
}

TEST(HashCommandTest, WantsExactlyOneFile) {
  fwtest::RunResult none = hash({});
  EXPECT_NE(none.exitCode, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err, "");
}

}  // namespace
