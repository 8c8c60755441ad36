/*
 * Checks what the OS X platform object answers about names, folders, Java runtimes and proxy
 * settings. The answers depend on command-line options, the HOME variable, a run folder filled
 * with made-up runtimes, and one global proxy record, while the proxy report goes to a log in the
 * temporary folder. The current folder and the proxy record belong to the whole process, so the
 * fixture puts both back after each test.
 */
#include "platform/PlatformOSX.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "osx/Bundle.h"
#include "platform/ProxyInformationOSX.h"

namespace {

using fwtest::TempDir;

class PlatformOSXTest : public ::testing::Test {
 protected:
  void SetUp() override { previousDir = std::filesystem::current_path(); }
  void TearDown() override {
    // Runs before the members are destroyed, so the process is no longer inside tmp when that
    // object goes.
    std::filesystem::current_path(previousDir);
    ProxyInformation::instance = ProxyInformation();
  }
  TempDir tmp;
  // The order of these members matters: log needs the path from tmp, and platform is given log.
  LogFile log{tmp / "log.txt", false, false};
  PlatformOSX platform{log};
  std::filesystem::path previousDir;
};

TEST_F(PlatformOSXTest, IdentityAnswers) {
  EXPECT_EQ(platform.getPlatformName(), "osx");
  EXPECT_EQ(platform.getJavaExecutablePath(), "lib/jli/libjli.dylib");
  EXPECT_EQ(platform.getOSFriendlyName().rfind("OSX ", 0), 0u);
  // The text after the prefix depends on the machine, so only its presence is checked: "OSX " is 4
  // characters and the name must be longer.
  EXPECT_GT(platform.getOSFriendlyName().size(), 4u);
  EXPECT_TRUE(platform.is64Compatible());
  EXPECT_TRUE(platform.isOSX());
  EXPECT_FALSE(platform.isWindows());
}

TEST_F(PlatformOSXTest, ExecutableAndApplicationDirectoryOptionsWinWhenTheyHaveValues) {
  EXPECT_EQ(platform.getApplicationExecutableName({"p", "--nativeExecutable", "/x/y"}), "/x/y");
  // The option stands last and has no value, so the answer falls back to the path of the running
  // test program.
  EXPECT_EQ(platform.getApplicationExecutableName({"p", "--nativeExecutable"}),
            std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(platform.getApplicationDir({"p", "--nativeStartupPath", "/s/t"}), "/s/t");
  std::string ownFolder = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  EXPECT_EQ(platform.getApplicationDir({"p", "--nativeStartupPath"}), ownFolder + "/Contents");
}

TEST_F(PlatformOSXTest, BundlePathFollowsTheAppLayoutOnly) {
  EXPECT_EQ(osx::Bundle::bundlePathForExecutable("/T/Fernwatch.app/Contents/MacOS/launcher"),
            "/T/Fernwatch.app");
  EXPECT_EQ(osx::Bundle::bundlePathForExecutable("/T/bin/launcher"), "/T/bin");
  // Without the .app ending the Contents/MacOS layout alone is not taken for a bundle, and the
  // answer is simply the program's folder.
  EXPECT_EQ(osx::Bundle::bundlePathForExecutable("/T/X/Contents/MacOS/launcher"),
            "/T/X/Contents/MacOS");
}

TEST_F(PlatformOSXTest, AppDataFolderIsApplicationSupportOfHome) {
  const char* old = getenv("HOME");
  // Copied before setenv, which may make the pointer from getenv invalid.
  std::string saved = old ? old : "";
  setenv("HOME", "/Users/u", 1);
  EXPECT_EQ(getOSXAppFolder(), "/Users/u/Library/Application Support/fernwatch");
  EXPECT_EQ(platform.getAppDataFolder(), getOSXAppFolder());
  setenv("HOME", saved.c_str(), 1);
}

TEST_F(PlatformOSXTest, JavaDirectoryNamesAndLookup) {
  // The first flag chooses jdk over jre and the second x64 over x32; the base is put in front as
  // given, even when it is a dot.
  EXPECT_EQ(platform.getJavaDir(true, false, "/a").getPath(), "/a/runtime/jdk-x32");
  EXPECT_EQ(platform.getJavaDir(false, true, ".").getPath(), "./runtime/jre-x64");
  platform.setRunDir(tmp.path());
  EXPECT_EQ(platform.getLatestJava(false, true, ""), "");
  // A plain file among the runtimes must not be taken for a version.
  fwtest::writeFile(tmp / "runtime/jre-x64/readme", "files are not runtimes");
  EXPECT_EQ(platform.getLatestJava(false, true, ""), "");
  std::filesystem::create_directories(tmp / "runtime/jre-x64/17.0.15");
  // With the run folder set, the base makes no difference: even /elsewhere finds the runtime under
  // tmp.
  for (const char* base : {"", ".", "/elsewhere"}) {
    EXPECT_EQ(platform.getLatestJava(false, true, base), "17.0.15") << base;
  }
  // Only a 64-bit jre exists, so asking for a jdk or for 32 bits finds nothing and does not fall
  // back to it.
  EXPECT_EQ(platform.getLatestJava(true, true, ""), "");
  EXPECT_EQ(platform.getLatestJava(false, false, ""), "");
}

TEST_F(PlatformOSXTest, ProxyReportWritesOneLinePerSettingInOrder) {
  platform.printProxyInformation();
  // With no proxy setting the report adds no line, and the log holds just its UTF-8 byte order
  // mark.
  EXPECT_EQ(fwtest::readFile(tmp / "log.txt"), "\xEF\xBB\xBF");
  ProxyInformation::instance.bypassList = "localhost";
  ProxyInformation::instance.manualProxy = "http://proxy:3128";
  ProxyInformation::instance.autoConfigUrl = "http://wpad/proxy.pac";
  platform.printProxyInformation();
  // The lines come in a fixed order, automatic, manual, bypass, and not in the order of the
  // assignments above. The settings' values are not written, and the byte order mark appears once
  // for both reports.
  EXPECT_EQ(
      fwtest::readFile(tmp / "log.txt"),
      "\xEF\xBB\xBF"
      "Auto configured proxy is used\nSpecified proxy is used\nA Proxy bypass list is used \n");
}

}  // namespace
