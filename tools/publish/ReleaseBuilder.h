#pragma once

#include <string>
#include <vector>

// What a release is made from.
struct ReleaseInputs {
  std::string jar;             // the launcher jar
  std::string runtime;         // a runtime home holding lib/jli/libjli.dylib
  std::string runtimeVersion;  // its version name; "" takes the folder's name
  std::string launcher;        // the native launcher program
  std::string updater;         // the updater program
  std::string baseUrl;         // http(s) address the output folder is served at
  std::string release;         // the release's name
  std::string nativeRelease;   // the name stamped into the launcher; "" takes release
  std::string outDir;          // the output folder
  int zipLevel = 6;            // deflate level of the native launcher package
  int lzmaLevel = 5;           // LZMA level of the packed launcher jar
};

// One file the release consists of, as launcher.json names it.
struct ReleaseFile {
  std::string name;  // file name inside the output folder
  std::string url;   // its address
  std::string sha1;  // its digest
  unsigned long long size = 0;
};

// Makes, in an output folder, everything the launcher downloads for one
// release: the launcher jar packed with LZMA, the native launcher package
// (a ZIP of the bundle's Contents: MacOS/launcher, Info.plist, the updater
// bundle and runtime/jre-x64/VERSION/..., with a directory entry before the
// entries below it) and launcher.json naming both with their digests and
// addresses.
//
// The native launcher in the package carries a native release name appended
// after its program image (by default the release's name), so its digest
// differs from that of every launcher stamped with another name and of a
// bundle made straight from a build: those installations see it as an
// update and receive the package's runtime. Releases that keep the native
// release name and the launcher program share the launcher's digest, so
// installations of one of them update only the launcher jar.
//
// Every file is written under a temporary name in the output folder and
// renamed into place only when all of them are complete, launcher.json last,
// so a failed build leaves what stood there before untouched and a server
// never offers a manifest naming files that are not there yet. One object,
// one thread; failures are texts.
class ReleaseBuilder {
 public:
  explicit ReleaseBuilder(ReleaseInputs inputs);

  // Answers "" when the inputs can make a release, otherwise the problem.
  std::string check() const;
  // Builds the release; "" on success, otherwise the problem, with nothing
  // left behind under the final names.
  std::string build();

  // After build(): the launcher jar download, the package, the manifest.
  const std::vector<ReleaseFile>& files() const { return mFiles; }
  // After build(): the digest of the unpacked jar and of the package's
  // launcher.
  const std::string& jarSha1() const { return mJarSha1; }
  const std::string& launcherSha1() const { return mLauncherSha1; }
  const std::string& runtimeVersion() const { return mInputs.runtimeVersion; }

 private:
  std::string stage(const std::string& dir);
  std::string writePackage(const std::string& stageDir, const std::string& path);
  std::string writeManifest(const std::string& path);
  std::string publish(const std::string& stageDir);
  std::string url(const std::string& name) const;
  ReleaseFile describe(const std::string& name, const std::string& path) const;

  ReleaseInputs mInputs;
  std::vector<ReleaseFile> mFiles;
  std::string mJarSha1;
  std::string mLauncherSha1;
};
