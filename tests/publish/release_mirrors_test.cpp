// fernwatch-publish with mirrors: build --mirror writes the manifest's
// "mirrors", and verify fetches every file of the release at each mirror
// (two real nginx servers: the release's own and a mirror serving a copy)
// and names a mirror that lacks a file or serves other bytes.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/Nginx.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Runs the built publish tool as a child process and judges it by its exit code and the lines it
// prints. SetUp starts both servers, builds a release into the primary's folder and copies the
// finished tree twice below the mirror's folder, so one server stands for two mirrors. The
// fixture's tests then verify the primary's manifest, the second one after damaging one file of
// the first copy at a time. The last test uses neither server nor release.
const std::string kTool = fwtest::binDir() + "/fernwatch-publish";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The tool's path is passed twice, as the program to start and as its argv[0]. Both spellings of
// the proxy variable are set so that requests to the loopback servers go direct even on a machine
// with a proxy configured.
fwtest::RunResult publish(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kTool};
  argv.insert(argv.end(), args.begin(), args.end());
  fwtest::RunOptions options;
  options.env = {{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
  options.timeoutSeconds = 300;
  return fwtest::run(kTool, argv, options);
}

class ReleaseMirrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::canonical(tmp.path()).string();
    fs::create_directories(root + "/primary");
    fs::create_directories(root + "/mirror");
    // Both servers must be up before the build, since their addresses are arguments to it.
    primary = std::make_unique<fwtest::Nginx>(root + "/primary", "");
    mirror = std::make_unique<fwtest::Nginx>(root + "/mirror", "");
    if (!primary->running() || !mirror->running())
      GTEST_SKIP() << "no nginx for this test: " << primary->problem() << mirror->problem();
    const std::string fixtures = FERNWATCH_E2E_FIXTURES;
    // The mirror addresses leave out /rel: the path of the base URL is added to each. So
    // launcher.json is expected at /rel/launcher.json for the first mirror and at
    // /second/rel/launcher.json for the second.
    auto built =
        publish({"build", root + "/primary/rel", "--jar", fixtures + "/sample-r1.jar", "--runtime",
                 fixtures + "/runtimes/" + FERNWATCH_E2E_RUNTIME, "--launcher",
                 fwtest::binDir() + "/launcher", "--updater", fwtest::binDir() + "/nativeUpdater",
                 "--base-url", primary->url("/rel"), "--release", "r1", "--mirror", mirror->url(""),
                 "--mirror", mirror->url("/second/")});
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    // The mirror holds a copy under the same paths, the second one below
    // /second.
    fs::copy(root + "/primary/rel", root + "/mirror/rel", fs::copy_options::recursive);
    // A recursive fs::copy creates the target folder but not its parents, so second has to exist
    // first.
    fs::create_directories(root + "/mirror/second");
    fs::copy(root + "/primary/rel", root + "/mirror/second/rel", fs::copy_options::recursive);
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when a server may not have been made
    // yet.
    if (primary) primary->stop();
    if (mirror) mirror->stop();
  }
  fwtest::RunResult verify() { return publish({"verify", primary->url("/rel/launcher.json")}); }

  fwtest::TempDir tmp;
  std::string root;
  std::unique_ptr<fwtest::Nginx> primary, mirror;
};

TEST_F(ReleaseMirrorsTest, BuildNamesTheMirrorsAndVerifyFindsTheSameBytesThere) {
  Json::Value manifest;
  std::ifstream in(root + "/primary/rel/launcher.json");
  in >> manifest;
  // Fatal, because indexing a value that is not an array would throw in the lines below.
  ASSERT_TRUE(manifest["mirrors"].isArray());
  EXPECT_EQ(manifest["mirrors"][0].asString(), mirror->url(""));
  EXPECT_EQ(manifest["mirrors"][1].asString(), mirror->url("/second/"));
  auto checked = verify();
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  EXPECT_TRUE(has(checked.out, "ok      mirror " + mirror->url("") + ": ")) << checked.out;
  EXPECT_TRUE(has(checked.out, "ok      mirror " + mirror->url("/second/") + ": ")) << checked.out;
  // Each mirror was asked for the release's files under its own paths.
  EXPECT_EQ(mirror->requestCount("/rel/launcher.json"), 1);
  // This mirror was given with a trailing slash, and the joined path must still have a single one.
  EXPECT_EQ(mirror->requestCount("/second/rel/fernwatch-osx-r1.zip"), 1);
}

TEST_F(ReleaseMirrorsTest, VerifyNamesAMirrorThatLacksAFileOrServesOtherBytes) {
  struct Row {
    const char* name;
    std::string file;  // below the first mirror's copy
    bool remove;       // removed, else one byte changed
    std::string said;
  };
  const Row rows[] = {
      {"package_changed", "rel/fernwatch-osx-r1.zip", false, "has sha256 "},
      {"manifest_changed", "rel/launcher.json", false, "has sha256 "},
      {"index_missing", "rel/fernwatch-osx-r1.index", true, "404"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = root + "/mirror/" + row.file;
    const std::string saved = root + "/saved";
    // The saved copy lies outside both served folders and is overwritten by each row.
    fs::copy_file(path, saved, fs::copy_options::overwrite_existing);
    if (row.remove) {
      fs::remove(path);
    } else {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      // Opened for reading and writing, the file is not truncated: one byte in the middle is
      // replaced and the size stays the same, so only the hash can tell.
      file.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
      file.put('\x7f');
    }
    auto checked = verify();
    EXPECT_NE(checked.exitCode, 0) << checked.out;
    EXPECT_TRUE(has(checked.out, "FAILED  mirror " + mirror->url("") + ": ")) << checked.out;
    EXPECT_TRUE(has(checked.out, mirror->url("/" + row.file))) << checked.out;
    EXPECT_TRUE(has(checked.out, row.said)) << checked.out;
    // The other mirror is still good.
    EXPECT_TRUE(has(checked.out, "ok      mirror " + mirror->url("/second/") + ": "))
        << checked.out;
    // Puts the file back, also after a removal, so the next row meets a single fault. The checks
    // above are EXPECTs so that a failed one still gets here.
    fs::copy_file(saved, path, fs::copy_options::overwrite_existing);
  }
}

TEST(ReleaseMirrors, BuildRefusesAMirrorThatIsNoAddress) {
  // The other arguments are placeholders, so the bad address has to be reported without a usable
  // jar or runtime.
  auto built = publish({"build", "/nonexistent", "--jar", "j", "--runtime", "r", "--launcher", "l",
                        "--updater", "u", "--base-url", "http://h/x", "--release", "r1", "--mirror",
                        "ftp://mirror.example"});
  EXPECT_NE(built.exitCode, 0);
  EXPECT_TRUE(has(built.out + built.err, "not an http or https address: ftp://mirror.example"))
      << built.out << built.err;
}

}  // namespace
