#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "files/File.h"
#include "platform/Platform.h"

namespace fwtest {

// A Platform for tests. Its questions answer the public fields below, which
// a test sets before use; its actions touch nothing on disk and in the
// process (setRunDir does not change the current directory, nothing is
// unpacked, no box appears) and are only recorded.
//
// Records, each in call order:
// - messageBoxes(): the text of every showMessageBox; onMessageBox, when set,
//   is called with the text on the calling thread after it was recorded
//   (for example to check the state at that moment or to throw).
// - calls(): one line per action and per getter with arguments, written
//   "name" or "name arg1 arg2" (e.g. "setRunDir /tmp/x",
//   "unpackLZMA in out", "closeWindow", "getLatestJava 0 1 base").
//
// Settings built on this platform: getApplicationExecutableName answers the
// value after "--nativeExecutable" if present, else `executable`;
// getApplicationDir the value after "--nativeStartupPath", else `appDir`.
// With appDataFolder and appDir set to a temporary directory a Settings
// object can be built without side effects outside it.
//
// Thread-safe: the records are guarded, so calls from several threads (a
// window's close handler, transport threads) are fine.
class FakePlatform : public Platform {
 public:
  std::string platformName = "osx";
  std::string appDataFolder;
  std::string executable;
  std::string appDir;
  bool x64 = true;
  std::string latestJava;  // answer of getLatestJava
  std::string osFriendlyName = "Test OS 1.0";
  std::string javaExecutablePath = "lib/jli/libjli.dylib";
  bool windows = false;
  bool osx = true;
  // What unpackUpdater answers, and the target it was last given.
  InstallResult packageResult;
  platform::PackageTarget lastPackageTarget;
  std::function<void(const std::string&)> onMessageBox;

  std::vector<std::string> messageBoxes() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mMessageBoxes;
  }
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> hold(mLock);
    return mCalls;
  }

  std::string getPlatformName() const override { return platformName; }
  std::string getAppDataFolder() override { return appDataFolder; }
  std::string getApplicationExecutableName(const std::vector<std::string>& args) override {
    return valueAfter(args, "--nativeExecutable", executable);
  }
  std::string getApplicationDir(const std::vector<std::string>& args) override {
    return valueAfter(args, "--nativeStartupPath", appDir);
  }
  bool is64Compatible() override { return x64; }
  File getJavaDir(bool jdk, bool x64Dir, const std::string& base) override {
    std::string name = std::string(jdk ? "jdk-" : "jre-") + (x64Dir ? "x64" : "x32");
    return File((base.empty() ? std::string(".") : base) + "/runtime/" + name);
  }
  std::string getLatestJava(bool jdk, bool x64Dir, const std::string& base) override {
    record("getLatestJava " + flag(jdk) + " " + flag(x64Dir) + " " + base);
    return latestJava;
  }
  void showMessageBox(std::string text, Settings&) override {
    {
      std::lock_guard<std::mutex> hold(mLock);
      mMessageBoxes.push_back(text);
    }
    if (onMessageBox) onMessageBox(text);
  }
  void clearTmpFiles(const install::Places&) override { record("clearTmpFiles"); }
  void setRunDir(const std::string& dir) override { record("setRunDir " + dir); }
  void clearOldJREs(const std::string& keep, const install::Places&) override {
    record("clearOldJREs " + keep);
  }
  std::string getOSFriendlyName() override { return osFriendlyName; }
  void printProxyInformation() override { record("printProxyInformation"); }
  void unpackLZMA(const std::string& in, const std::string& out) override {
    record("unpackLZMA " + in + " " + out);
  }
  void unpackZip(const std::string& zip, const std::string& destDir) override {
    record("unpackZip " + zip + " " + destDir);
  }
  void closeWindow() override { record("closeWindow"); }
  InstallResult unpackUpdater(const File& download, const platform::PackageTarget& target,
                              install::Progress&) override {
    record("unpackUpdater " + download.getPath());
    lastPackageTarget = target;
    return packageResult;
  }
  std::string getJavaExecutablePath() override { return javaExecutablePath; }
  bool isWindows() override { return windows; }
  bool isOSX() override { return osx; }

 private:
  static std::string flag(bool b) { return b ? "1" : "0"; }
  static std::string valueAfter(const std::vector<std::string>& args, const std::string& option,
                                const std::string& fallback) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == option) return args[i + 1];
    }
    return fallback;
  }
  void record(std::string line) {
    std::lock_guard<std::mutex> hold(mLock);
    mCalls.push_back(std::move(line));
  }

  mutable std::mutex mLock;
  std::vector<std::string> mMessageBoxes;
  std::vector<std::string> mCalls;
};

}  // namespace fwtest
