// The updater and the launcher run by hand, as a support person or a
// curious player runs them: what they print, what they refuse, and that
// asking changes nothing.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "E2eFixture.h"

namespace e2e {
namespace {

// Every entry below a folder with its kind, size and modification time.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0) continue;
    entries[it->path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) +
                                   " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                   std::to_string(st.st_mtim.tv_nsec);
  }
  return entries;
}

class ByHandTest : public EndToEndTest {
 protected:
  std::string updaterBundle() const { return bundle + "/Contents/Fernwatch Updater.app"; }
  std::string updater() const { return updaterBundle() + "/Contents/MacOS/nativeUpdater"; }
  std::string launcher() const { return bundle + "/Contents/MacOS/launcher"; }
  fwtest::RunResult runByHand(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    fwtest::RunOptions options;
    options.env = {{"HOME", home}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    options.cwd = root;
    options.timeoutSeconds = 60;
    return fwtest::run(program, args, options);
  }
  std::map<std::string, std::string> everything() const {
    std::map<std::string, std::string> all = snapshot(root + "/Applications");
    for (auto& entry : snapshot(home)) all.insert(entry);
    return all;
  }
};

// A release is published, so that an updater that ran anyway would
// download and install it.
TEST_F(ByHandTest, AskingOrAWrongCommandLineChangesNothing) {
  publishOrFail(ReleaseRecipe{});
  struct Case {
    const char* name;
    bool updaterProgram;
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // found in standard output
    std::string err;  // found in standard error
  } cases[] = {
      {"updater --help",
       true,
       {"--help", "--manifestUrl", manifestUrl()},
       0,
       "Usage: nativeUpdater [options]",
       ""},
      {"updater --version", true, {"--version"}, 0, "Fernwatch updater 300-dev\n", ""},
      {"updater --bogus",
       true,
       {"--manifestUrl", manifestUrl(), "--bogus"},
       2,
       "",
       "nativeUpdater: unknown option \"--bogus\"; nothing was changed"},
      {"updater, a value missing",
       true,
       {"--manifestUrl"},
       2,
       "",
       "option \"--manifestUrl\" needs a value"},
      {"updater, a plain word", true, {"update"}, 2, "", "unexpected argument \"update\""},
      {"updater into its own bundle",
       true,
       {"--manifestUrl", manifestUrl()},
       2,
       "",
       " is inside the updater's own bundle, not an installation; nothing was changed"},
      {"updater into its own bundle, named",
       true,
       {"--manifestUrl", manifestUrl(), "--nativeStartupPath", updaterBundle() + "/Contents/.."},
       2,
       "",
       " is inside the updater's own bundle"},
      {"launcher --help", false, {"--help"}, 0, "Usage: launcher [options]", ""},
      {"launcher --version",
       false,
       {"--version", "--manifestUrl", manifestUrl()},
       0,
       "Fernwatch launcher 300-dev\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = everything();
    auto result = runByHand(c.updaterProgram ? updater() : launcher(), c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    EXPECT_TRUE(has(result.out, c.out)) << result.out;
    EXPECT_TRUE(has(result.err, c.err)) << result.err;
    EXPECT_EQ(everything(), before);
    EXPECT_FALSE(fs::exists(data)) << "the data folder was made";
    EXPECT_EQ(server.requestCount(), 0);
  }
}

// --clean removes the installed runtime (and the other installed items) of
// the installation it is given, says so, and downloads nothing; a second
// one finds nothing left.
TEST_F(ByHandTest, CleanSaysWhatItRemoved) {
  install(ReleaseRecipe{});
  const std::string contents = bundle + "/Contents";
  ASSERT_TRUE(fs::exists(contents + "/runtime"));
  std::vector<std::string> args = {"--nativeStartupPath", contents, "--manifestUrl", manifestUrl(),
                                   "--clean"};
  auto cleaned = runByHand(updater(), args);
  EXPECT_EQ(cleaned.exitCode, 0) << cleaned.err;
  EXPECT_EQ(cleaned.out, "Removed " + contents + "/runtime\n");
  EXPECT_FALSE(fs::exists(contents + "/runtime"));
  EXPECT_TRUE(fs::exists(launcher()));
  EXPECT_TRUE(fs::exists(updater()));
  auto again = runByHand(updater(), args);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "Nothing to remove in " + contents + "\n");
  EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
}  // namespace e2e
