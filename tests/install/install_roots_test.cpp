// What the installation may act on: paths strictly inside its own folders,
// reached without links.
#include "entry/InstallPlaces.h"
#include "install/InstallRoots.h"

#include <gtest/gtest.h>

#include "InstallFixtures.h"

namespace fwtest {
namespace {

TEST(InstallRoots, OnlyPathsStrictlyInsideARootReachedWithoutLinksPass) {
  TempDir dir;
  const std::string bundle = dir / "Fernwatch.app";
  const std::string data = dir / "data";
  const std::string runtimes = bundle + "/Contents/runtime/jre-x64";
  writeTree(runtimes + "/v1", {{"lib/libjli.dylib", "library"}});
  writeTree(data, {{"launcher.jar", "jar"}, {"plain", "a file"}});
  writeFile(dir / "outside/precious", "keep");
  fs::create_directory_symlink(dir / "outside", data + "/link");
  fs::create_symlink(dir / "outside/precious", data + "/file-link");
  InstallRoots roots({bundle, data + "/", runtimes});

  struct Case {
    std::string path;
    const char* refusal;  // a piece of the reason, "" when accepted
  };
  const Case cases[] = {
      {data + "/launcher.jar", ""},
      {data + "/.fernwatch-staging/launcher.jar.new", ""},  // a missing folder holds nothing
      {data + "/file-link", ""},                            // the link itself, never followed
      {runtimes + "/v1/lib/libjli.dylib", ""},
      {bundle + "/Contents", ""},
      {data, "own folders"},
      {data + "/", "empty path component"},
      {runtimes, "own folders"},
      {bundle, "own folders"},
      {"/", "outside"},
      {dir / "outside/precious", "outside"},
      {dir / "data-twin/file", "outside"},
      {data + "/link/precious", "through the link"},
      {data + "/plain/below", "non-folder"},
      {data + "/../outside/precious", "\"..\" component"},
      {data + "/./launcher.jar", "\".\" component"},
      {data + "//launcher.jar", "empty path component"},
      {"data/launcher.jar", "not an absolute path"},
      {"", "not an absolute path"},
      {data + std::string("/launcher.jar\0/x", 16), "control character"},
      {data + "/new\nline", "control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string why = roots.refusal(c.path);
    if (*c.refusal == '\0') {
      EXPECT_EQ(why, "");
      EXPECT_TRUE(roots.inside(c.path));
    } else {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
      EXPECT_FALSE(roots.inside(c.path));
    }
  }
}

TEST(InstallRoots, RootsThatAreNoCleanAbsoluteFolderHoldNothing) {
  const char* const bad[] = {"/", "", "relative/dir", "/a/../b", "/a/./b", "//"};
  for (const char* root : bad) {
    SCOPED_TRACE(root);
    InstallRoots roots({root});
    EXPECT_TRUE(roots.roots().empty());
    EXPECT_FALSE(roots.inside("/a/b/c"));
    EXPECT_FALSE(roots.inside("/etc/passwd"));
  }
}

TEST(InstallRoots, TheSettingsNameTheBundleTheDataFolderAndTheRuntimeFolder) {
  struct Case {
    const char* name;
    std::string appDir;
    std::string bundle;
  };
  InstallEnvironment env;
  const std::string app = env.dir / "Fernwatch.app";
  const Case cases[] = {
      {"a bundle's Contents folder", app + "/Contents", app},
      {"another folder is its own root", env.dir / "game", env.dir / "game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.settings.appDir = c.appDir;
    env.settings.x64 = true;
    InstallRoots roots = InstallRoots::of(entry::installPlaces(env.platform, env.settings));
    EXPECT_EQ(roots.roots(),
              (std::vector<std::string>{c.bundle, env.dir.path(), c.appDir + "/runtime/jre-x64"}));
  }
}

}  // namespace
}  // namespace fwtest
