// The start's check of the installed runtime: damage to the files the
// machine needs to start is found and repaired at the same start; damage to
// any other file is found once the game runs and repaired at the next start;
// and with a runtime of very many files the start does not look at each.
#include <fstream>
#include <sstream>

#include "E2eFixture.h"

namespace e2e {
namespace {

const int kExtraFiles = 50'000;
const int kExtraFolders = 50;

// The extra file number i of a runtime, relative to its home.
std::string extraFile(int i) {
  return "lib/extra/d" + std::to_string(i % kExtraFolders) + "/f" + std::to_string(i);
}

class RuntimeCheckTest : public EndToEndTest {
 protected:
  std::string installedHome() const {
    return bundle + "/Contents/runtime/jre-x64/" + runtimeVersion();
  }
  std::string mark() const { return data + "/runtime-damaged"; }
  std::string log() const { return fwtest::readFile(data + "/nativelog.txt"); }

  // The test runtime with kExtraFiles small files more, published as r1 and
  // installed.
  void installManyFiles() {
    const std::string many = root + "/many/" + runtimeVersion();
    fs::create_directories(root + "/many");
    fs::copy(runtime(), many, fs::copy_options::recursive);
    for (int i = 0; i < kExtraFiles; ++i) {
      std::string path = many + "/" + extraFile(i);
      if (i < kExtraFolders) fs::create_directories(fs::path(path).parent_path());
      std::ofstream(path) << std::string(1 + i % 7, 'x');
    }
    ReleaseRecipe recipe;
    recipe.runtimeDir = many;
    ASSERT_NO_FATAL_FAILURE(install(recipe));
    ASSERT_TRUE(fs::exists(installedHome() + "/" + extraFile(kExtraFiles - 1)));
  }
};

// Each file without which the machine cannot start, missing or of another
// size, is found by the start itself, which installs the package again and
// then runs the game.
TEST_F(RuntimeCheckTest, DamagedStartFilesAreRepairedAtTheSameStart) {
  ASSERT_NO_FATAL_FAILURE(install(ReleaseRecipe{}));
  const struct {
    const char* name;
    const char* file;
    bool remove;  // else another size
  } cases[] = {
      {"launch library missing", "lib/jli/libjli.dylib", true},
      {"launch library cut", "lib/jli/libjli.dylib", false},
      {"machine missing", "lib/server/libjvm.so", true},
      {"machine cut", "lib/server/libjvm.so", false},
      {"class archive missing", "lib/modules", true},
      {"class archive cut", "lib/modules", false},
      {"class data sharing archive cut", "lib/server/classes.jsa", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = installedHome() + "/" + c.file;
    const auto size = fs::file_size(runtime() + "/" + c.file);
    if (c.remove) {
      fs::remove(file);
    } else {
      fs::resize_file(file, size / 2);
    }
    server.clearRequests();
    auto result = start();
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
    EXPECT_EQ(wholeRequestsFor(packageFile("r1")), 1) << log();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), size);
  }
}

// One file among many with another size: the start runs the game on the
// runtime as it is, the check beside the game marks it, and the next start
// installs the package again; the start after that finds it intact.
TEST_F(RuntimeCheckTest, AnOrdinaryDamagedFileIsRepairedAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(installManyFiles());
  const std::string file = installedHome() + "/" + extraFile(kExtraFiles / 2);
  const auto size = fs::file_size(file);
  fs::resize_file(file, size + 100);

  server.clearRequests();
  extraEnv["FERNWATCH_SAMPLE_WAIT_FOR"] = mark();
  auto first = start();
  ASSERT_FALSE(first.timedOut) << first.output;
  EXPECT_TRUE(has(first.output, sampleLine("r1"))) << first.output;
  EXPECT_TRUE(has(first.output, "Waited for " + mark() + ": there")) << first.output;
  EXPECT_EQ(requestsFor(packageFile("r1")), 0);
  EXPECT_EQ(fwtest::readFile(mark()), installedHome() + "\n");
  extraEnv.clear();

  server.clearRequests();
  auto repaired = start();
  ASSERT_FALSE(repaired.timedOut) << repaired.output;
  EXPECT_TRUE(has(repaired.output, sampleLine("r1"))) << repaired.output;
  EXPECT_EQ(wholeRequestsFor(packageFile("r1")), 1);
  EXPECT_EQ(fs::file_size(file), size);

  server.clearRequests();
  auto again = start();
  ASSERT_FALSE(again.timedOut) << again.output;
  EXPECT_TRUE(has(again.output, sampleLine("r1"))) << again.output;
  EXPECT_EQ(requestsFor(packageFile("r1")), 0);
  EXPECT_FALSE(fs::exists(mark()));
}

// The calls that look at a file's status, traced, of an intact start with
// a runtime of very many files: the launcher's main thread, which makes the
// start's checks, looks at the start files and at none of the others.
TEST_F(RuntimeCheckTest, AStartWithManyRuntimeFilesLooksAtTheStartFilesOnly) {
  ASSERT_NO_FATAL_FAILURE(installManyFiles());
  const std::string trace = root + "/trace.txt";
  wrapper = {"/usr/bin/strace",
             "-f",
             "-qq",
             "-e",
             "trace=execve,stat,lstat,newfstatat,statx",
             "-o",
             trace};
  auto result = start();
  wrapper.clear();
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_TRUE(has(result.output, sampleLine("r1"))) << result.output;
  EXPECT_EQ(requestsFor(packageFile("r1")), 0);

  // The first line is the launcher's execve, by its main thread.
  std::ifstream in(trace);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  ASSERT_TRUE(has(line, "execve(")) << line;
  const std::string mainThread = line.substr(0, line.find(' ')) + " ";
  int extra = 0;
  int modules = 0;
  while (std::getline(in, line)) {
    if (line.rfind(mainThread, 0) != 0) continue;
    if (has(line, installedHome() + "/lib/extra/")) ++extra;
    if (has(line, installedHome() + "/lib/modules\"")) ++modules;
  }
  EXPECT_EQ(extra, 0);
  // The trace does show the main thread's check of the start files.
  EXPECT_GE(modules, 1);
}

}  // namespace
}  // namespace e2e
