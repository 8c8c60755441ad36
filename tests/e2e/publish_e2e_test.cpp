// fernwatch-publish build, serve and verify on real releases: a good one,
// broken ones, and bad input.
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "E2eFixture.h"

namespace e2e {
namespace {

using PublishTest = EndToEndTest;

fwtest::RunResult verify(const std::string& url) {
  return fwtest::run(publishTool(), {"fernwatch-publish", "verify", url});
}

std::string readManifest(const std::string& dir) {
  return fwtest::readFile(dir + "/launcher.json");
}

TEST_F(PublishTest, BuildWritesTheManifestTheLauncherReads) {
  publishOrFail(ReleaseRecipe{});
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(readManifest(releaseDir()), root));
  EXPECT_EQ(root["java"]["sha1"].asString(), File(sampleJar("r1")).getSHA1());
  EXPECT_EQ(root["java"]["lzma"]["url"].asString(), server.url("/release/" + jarFile("r1")));
  EXPECT_EQ(root["java"]["lzma"]["sha1"].asString(),
            File(releaseDir() + "/" + jarFile("r1")).getSHA1());
  const Json::Value& osx = root["osx"];
  EXPECT_EQ(osx["applink"].asString(), server.url("/release/" + packageFile("r1")));
  EXPECT_EQ(osx["downloadhash"].asString(), File(releaseDir() + "/" + packageFile("r1")).getSHA1());
  EXPECT_EQ(osx["64"]["jre"]["version"].asString(), runtimeVersion());
  // The package's launcher is stamped: it differs from the build's.
  EXPECT_NE(osx["apphash"].asString(), File(fwtest::binDir() + "/launcher").getSHA1());
  // Nothing but the release is left in the folder.
  int entries = 0;
  for (auto& e : fs::directory_iterator(releaseDir())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 3);
}

TEST_F(PublishTest, PackageHoldsADirectoryEntryBeforeEveryFile) {
  publishOrFail(ReleaseRecipe{});
  auto listing =
      fwtest::run("/usr/bin/unzip", {"unzip", "-Z1", releaseDir() + "/" + packageFile("r1")});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  std::set<std::string> seen;
  std::istringstream lines(listing.out);
  std::string name;
  int files = 0;
  while (std::getline(lines, name)) {
    std::string parent = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    parent = parent.substr(0, parent.rfind('/') + 1);
    if (!parent.empty()) {
      EXPECT_TRUE(seen.count(parent)) << name << " comes before " << parent;
    }
    EXPECT_EQ(name.rfind("Contents/", 0), 0u) << name;
    if (name.back() != '/') ++files;
    seen.insert(name);
  }
  for (const std::string& expected : std::vector<std::string>{
           "Contents/MacOS/launcher", "Contents/Info.plist",
           "Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater",
           "Contents/Fernwatch Updater.app/Contents/Info.plist",
           "Contents/runtime/jre-x64/" + runtimeVersion() + "/lib/jli/libjli.dylib",
           "Contents/runtime/jre-x64/" + runtimeVersion() + "/bin/java"})
    EXPECT_TRUE(seen.count(expected)) << expected;
  EXPECT_GT(files, 20);
}

TEST_F(PublishTest, VerifyPassesAGoodRelease) {
  publishOrFail(ReleaseRecipe{});
  auto result = verify(manifestUrl());
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_TRUE(has(result.out, "Release is good")) << result.out;
  EXPECT_FALSE(has(result.out, "FAILED")) << result.out;
}

// Rewrites the manifest with one member changed.
void setManifestMember(const std::string& dir, const std::string& section, const std::string& key,
                       const std::string& value) {
  Json::Value root;
  Json::Reader().parse(fwtest::readFile(dir + "/launcher.json"), root);
  root[section][key] = value;
  fwtest::writeFile(dir + "/launcher.json", Json::StyledWriter().write(root));
}

// Replaces Contents/Info.plist in the package with one naming program, and
// publishes the package's new digest, so that only the content is wrong.
void renameProgramInPackage(const std::string& dir, const std::string& program) {
  fwtest::TempDir work;
  fwtest::writeFile(work / "Contents/Info.plist",
                    "<plist><dict><key>CFBundleExecutable</key><string>" + program +
                        "</string></dict></plist>\n");
  fwtest::RunOptions options;
  options.cwd = work.path();
  auto zipped = fwtest::run(
      "/usr/bin/zip", {"zip", "-q", dir + "/" + packageFile("r1"), "Contents/Info.plist"}, options);
  ASSERT_EQ(zipped.exitCode, 0) << zipped.err;
  setManifestMember(dir, "osx", "downloadhash", File(dir + "/" + packageFile("r1")).getSHA1());
}

struct Breakage {
  const char* what;
  std::function<void(const std::string& dir)> breakIt;
  const char* failedItem;
};

TEST_F(PublishTest, VerifyNamesWhatIsBrokenInARelease) {
  const std::vector<Breakage> cases = {
      {"altered jar download",
       [](const std::string& dir) { fwtest::writeFile(dir + "/" + jarFile("r1"), "garbage"); },
       "FAILED  launcher jar download"},
      {"missing package", [](const std::string& dir) { fs::remove(dir + "/" + packageFile("r1")); },
       "FAILED  native launcher package: HTTP 404"},
      {"manifest that is not JSON",
       [](const std::string& dir) { fwtest::writeFile(dir + "/launcher.json", "<html>"); },
       "FAILED  manifest"},
      {"apphash of another launcher",
       [](const std::string& dir) {
         setManifestMember(dir, "osx", "apphash", std::string(40, 'a'));
       },
       "FAILED  native launcher: Contents/MacOS/launcher has sha1"},
      {"jar digest in upper case",
       [](const std::string& dir) {
         std::string sha1 = File(dir + "/" + jarFile("r1")).getSHA1();
         for (auto& c : sha1) c = static_cast<char>(toupper(c));
         Json::Value root;
         Json::Reader().parse(fwtest::readFile(dir + "/launcher.json"), root);
         root["java"]["lzma"]["sha1"] = sha1;
         fwtest::writeFile(dir + "/launcher.json", Json::StyledWriter().write(root));
       },
       "FAILED  launcher jar download"},
      {"Info.plist naming another program",
       [](const std::string& dir) { renameProgramInPackage(dir, "Fernwatch"); },
       "Contents/Info.plist names "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(releaseDir());
    publishOrFail(ReleaseRecipe{});
    c.breakIt(releaseDir());
    auto result = verify(manifestUrl());
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_TRUE(has(result.out, c.failedItem)) << result.out;
    EXPECT_TRUE(has(result.out, "Release has problems")) << result.out;
  }
}

TEST_F(PublishTest, VerifyReportsAnUnreachableServer) {
  std::string gone;
  {
    fwtest::LoopbackServer closed;
    gone = closed.url("/launcher.json");
  }
  auto result = verify(gone);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(has(result.out, "FAILED  manifest: no answer from " + gone)) << result.out;
  EXPECT_NE(verify("ftp://example/launcher.json").exitCode, 0);
}

TEST_F(PublishTest, BuildRefusesBadInputAndKeepsThePreviousRelease) {
  publishOrFail(ReleaseRecipe{});
  const std::string before = readManifest(releaseDir());
  struct BadInput {
    ReleaseRecipe recipe;
    std::string jar;
    const char* message;
  };
  ReleaseRecipe noRuntime;
  noRuntime.name = "r2";
  noRuntime.runtimeDir = root + "/nowhere";
  ReleaseRecipe badName;
  badName.name = "r2/../x";
  ReleaseRecipe missingJar;
  missingJar.name = "r2";
  missingJar.jarRelease = "r9";
  for (const auto& [recipe, message] :
       {std::pair{noRuntime, "not a runtime home"}, std::pair{badName, "release name must be"},
        std::pair{missingJar, "launcher jar not found"}}) {
    SCOPED_TRACE(message);
    auto result = publish(recipe);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(has(result.err, message)) << result.err;
    EXPECT_EQ(readManifest(releaseDir()), before);
  }
  auto noOptions = fwtest::run(publishTool(), {"fernwatch-publish", "build", releaseDir()});
  EXPECT_NE(noOptions.exitCode, 0);
  EXPECT_TRUE(has(noOptions.err + noOptions.out, "--jar")) << noOptions.err;
  // Nothing but the first release is in the folder.
  int entries = 0;
  for (auto& e : fs::directory_iterator(releaseDir())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 3);
}

// serve, run as its own process, is what verify and the launcher talk to.
TEST_F(PublishTest, ServedReleaseVerifiesAndInstalls) {
  const std::string portFile = root + "/port";
  std::string out = root + "/serve.out";
  std::map<std::string, std::string> env;
  std::atomic<bool> done{false};
  std::thread serving([&] {
    runChain(publishTool(),
             {"fernwatch-publish", "serve", releaseDir(), "--port", "0", "--port-file", portFile},
             env, 120, root + "/release", [&] {
               if (done) killMentioning("serve " + releaseDir());
             });
  });
  fs::create_directories(releaseDir());
  for (int i = 0; i < 500 && !fs::exists(portFile); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(portFile));
  const std::string base =
      "http://127.0.0.1:" + std::to_string(std::stoi(fwtest::readFile(portFile)));
  auto built = fwtest::run(publishTool(),
                           {"fernwatch-publish", "build", releaseDir(), "--jar", sampleJar("r1"),
                            "--runtime", runtime(), "--launcher", fwtest::binDir() + "/launcher",
                            "--updater", fwtest::binDir() + "/nativeUpdater", "--base-url", base,
                            "--release", "s1", "--zip-level", "1"});
  EXPECT_EQ(built.exitCode, 0) << built.err;
  auto checked = verify(base + "/launcher.json");
  EXPECT_EQ(checked.exitCode, 0) << checked.out;
  auto installed = start(base + "/launcher.json");
  EXPECT_TRUE(has(installed.output, sampleLine("r1"))) << installed.output;
  done = true;
  serving.join();
}

}  // namespace
}  // namespace e2e
