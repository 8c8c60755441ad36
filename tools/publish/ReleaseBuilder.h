#pragma once

#include <string>
#include <vector>

#include "PreviousRelease.h"

// What a release is made from.
struct ReleaseInputs {
  std::string jar;             // the launcher jar
  std::string runtime;         // a runtime home holding lib/jli/libjli.dylib
  std::string runtimeVersion;  // its version name; "" takes the folder's name
  std::string launcher;        // the native launcher program
  std::string updater;         // the updater program
  std::string baseUrl;         // http(s) address the output folder is served at
  std::vector<std::string>
      mirrors;                // bases of servers holding the same files (the manifest's "mirrors")
  std::string release;        // the release's name
  std::string nativeRelease;  // the name stamped into the launcher; "" takes release
  std::string outDir;         // the output folder
  std::string previousDir;    // the previous release; "" takes the one in outDir
  bool keepNative = false;    // reuse the previous native package even when it differs
  long long sequence = 0;     // the manifest's sequence; 0 is one more than the previous
  int expiresInDays = 0;      // the manifest expires this many days from now; 0: see below
  bool noExpiry = false;      // a signed manifest that never expires
  std::string signKey;        // minisign secret key file; "" leaves the manifest unsigned
  std::string keyPassword;    // its password, when it is encrypted
  bool unsignedOnPurpose = false;  // unsigned although the previous release was signed
  bool renew = false;              // republish outDir's release: next sequence, fresh expiry
  int rolloutHours = 0;            // the release reaches all installations over so many hours
  std::string rolloutStart;        // from then ("2027-01-03T12:00:00Z"); "" is the build's time
  std::string channel;             // the release channel; "default" the default one
  bool channelGiven = false;       // channel was given (an empty one is refused)
  int zipLevel = 6;                // deflate level of the native launcher package
  int lzmaLevel = 5;               // LZMA level of the packed launcher jar
};

// One file the release consists of, as launcher.json names it.
struct ReleaseFile {
  std::string name;  // file name inside the output folder
  std::string url;   // its address
  std::string sha1;  // its digest
  std::string sha256;
  unsigned long long size = 0;
  bool isNew = true;  // not in the output folder with this content before the build
};

// Makes, in an output folder, everything the launcher downloads for one
// release: the launcher jar packed with LZMA, the native launcher package
// (a ZIP of the bundle's Contents: MacOS/launcher, Info.plist, the updater
// bundle and runtime/jre-x64/VERSION/..., with a directory entry before the
// entries below it) and launcher.json naming both with their digests, sizes
// and addresses, the release's sequence and, when asked, its expiry.
//
// The native launcher in the package carries a native release name appended
// after its program image (by default the release's name), so its digest
// differs from that of every launcher stamped with another name and of a
// bundle made straight from a build.
//
// Beside the package goes its index (PackageIndex.h: every entry's path,
// mode, size, SHA-256 and byte range in the package), which the manifest
// names under "osx"."index" with its address, size and SHA-256, so that
// updaters can fetch only the entries that changed. Against a previous
// release's package, every changed file over release_deltas::kPatchMinimum
// also gets a zstd patch from its previous version, named in the index, and
// notes() says what a player updating from that release downloads (with
// patches, without, and the whole package).
//
// A previous release (the one in the output folder, or another folder) is
// compared item by item: when the launcher, updater and runtime given are
// the ones inside its native package (the launcher compared without its
// release marker), the package and its digests are reused unchanged, so
// installations of it download only what really changed; likewise an
// unchanged jar. keepNative reuses the package even when they differ.
// notes() says, item by item, what changed and why, and how much debug
// information the programs of a new package carry (packed as given).
//
// Before anything is written the inputs are checked: a jar that is a ZIP
// holding the main class, a runtime with its launch library, and the jar's
// modules (jdeps) present in the runtime. A refusal leaves the output
// folder untouched.
//
// With a secret key the manifest is signed (launcher.json.minisig, minisign's
// format; the trusted comment names the release and its sequence). A signed
// manifest expires: in expiresInDays days, else in the previous release's
// "expiresInDays" (written into the manifest beside "expires"), else in
// kDefaultExpiryDays; noExpiry leaves it out. An unsigned release over a
// signed one (a launcher.json.minisig in the output or previous folder) is
// refused unless unsignedOnPurpose; previousSignatureToDelete() then says
// that the server's old signature must go. The package carries the
// release's sequence (BundleLayout::kReleaseSequenceEntry).
//
// With rolloutHours or rolloutStart the manifest carries "rollout":
// {"start", "hours"}: installations take the release share by share over
// the hours from the start (the build's time unless given); without either,
// no rollout (everyone at once).
//
// With a channel, the manifest and its signature go into the channel's
// folder below the output folder (OUT/beta/launcher.json) and the release's
// files into the output folder as ever, where the manifest's addresses name
// them; the previous release is the channel's when it has one, else the
// default channel's. Channels share one sequence: the next one is above
// every manifest's in the output folder and its channel folders.
//
// renew republishes the release in the output folder as it is (same
// items, addresses and release name) with the next sequence and a fresh
// expiry, signed; only launcher.json and its signature are written. The
// programs, jar and runtime are not needed for it.
//
// Every file is written under a temporary name in the output folder and
// renamed into place only when all of them are complete, launcher.json last
// (just after its signature, which is put back as it was should the
// manifest's rename fail; an unsigned build removes a stale signature),
// so a failed build leaves what stood there before untouched and a server
// never offers a manifest naming files that are not there yet. One object,
// one thread; failures are texts.
class ReleaseBuilder {
 public:
  static constexpr int kDefaultExpiryDays = 30;

  explicit ReleaseBuilder(ReleaseInputs inputs);

  // Answers "" when the inputs can make a release, otherwise the problem.
  // Runs jdeps; fills notes() with what it found.
  std::string check();
  // Checks, then builds the release; "" on success, otherwise the problem,
  // with nothing left behind under the final names.
  std::string build();

  // After build(): the launcher jar download, the package, the manifest.
  const std::vector<ReleaseFile>& files() const { return mFiles; }
  // One line per item: what changed and why, what was checked.
  const std::vector<std::string>& notes() const { return mNotes; }
  // After build(): the digest of the unpacked jar and of the package's
  // launcher, the manifest's sequence and expiry ("" for none).
  const std::string& jarSha1() const { return mJarSha1; }
  const std::string& launcherSha1() const { return mLauncherSha1; }
  const std::string& runtimeVersion() const { return mRuntimeVersion; }
  const std::string& release() const { return mInputs.release; }
  long long sequence() const { return mSequence; }
  const std::string& expires() const { return mExpires; }
  // After build(): the rollout's start, "" when the release has none.
  const std::string& rolloutStart() const { return mRolloutStart; }
  // After build() without a key over a signed release: the server still
  // holds launcher.json.minisig, which must be deleted.
  bool previousSignatureToDelete() const { return mPreviousSigned && mInputs.signKey.empty(); }

 private:
  std::string checkInputs() const;
  std::string readPrevious();
  std::string decideNative();
  void noteDebugInformation();
  std::string decideJar();
  std::string checkModules();
  std::string decideSequence();
  std::string decideExpiry();
  std::string decideRollout();
  std::string checkKey();
  std::string checkRenewal();
  std::string renewRelease();
  std::string writeJson(const std::string& path, const Json::Value& root);
  std::string sign(const std::string& manifestPath);
  std::string publishManifest(const std::string& stageDir);
  std::string stage(const std::string& dir);
  std::string stageJar(const std::string& dir, ReleaseFile& file);
  std::string stagePackage(const std::string& dir, ReleaseFile& file);
  std::string stageIndex(const std::string& dir);
  std::string reusePreviousIndex(const std::string& dir, bool& reused);
  std::string reuse(const std::string& from, const std::string& dir, ReleaseFile& file);
  std::string writePackage(const std::string& stageDir, const std::string& path);
  std::string writeManifest(const std::string& path);
  std::string publish(const std::string& stageDir);
  std::string url(const std::string& name) const;
  // The folder the manifest goes into: the output folder, or its channel's.
  std::string manifestDir() const;
  std::string channelName() const;
  std::string channelProblem() const;
  ReleaseFile describe(const std::string& name, const std::string& path) const;

  ReleaseInputs mInputs;
  std::vector<ReleaseFile> mFiles;
  std::vector<std::string> mNotes;
  std::string mJarSha1;
  std::string mLauncherSha1;
  std::string mRuntimeVersion;
  long long mSequence = 0;
  std::string mExpires;
  std::string mRolloutStart;
  // The previous release, when hasPrevious; the sequence of the manifest
  // in the output folder, which may be another release.
  PreviousRelease mPrevious;
  bool mHasPrevious = false;
  long long mOutSequence = 0;
  int mExpiryDays = 0;
  bool mPreviousSigned = false;
  bool mReuseNative = false;
  bool mReuseJar = false;
  bool mChecked = false;
};
