#pragma once

#include <json/json.h>

#include <string>
#include <vector>

// A release already published in a folder (its launcher.json and the files
// it names there), read to decide what a new release can reuse unchanged.
// One object, one thread; failures are texts.
class PreviousRelease {
 public:
  // What the native package is made from on this side.
  struct NativeInputs {
    std::string launcher;        // the launcher program, without release marker
    std::string updater;         // the updater program
    std::string runtime;         // the runtime home
    std::string runtimeVersion;  // its version name
    std::string nativeRelease;   // the release marker's name; "" takes any
  };

  // Reads dir/launcher.json. False when there is none; problem() then
  // says why when a manifest is there but unusable.
  bool load(const std::string& dir);
  // Reads manifestDir/launcher.json, whose files are in dir (a channel's
  // manifest in its folder below the release folder).
  bool load(const std::string& dir, const std::string& manifestDir);
  const std::string& problem() const { return mProblem; }

  // The manifest's "release" (the folder's name when it has none).
  const std::string& name() const { return mName; }
  // Its root "sequence"; 0 when it has none, the highest long long when it
  // is a larger integer.
  long long sequence() const;
  const Json::Value& manifest() const { return mManifest; }
  const std::string& dir() const { return mDir; }

  // The file in dir that the address at member names (its last path part).
  std::string fileNamed(const std::string& url) const;

  // "" when dir holds the package the manifest names with its digest,
  // otherwise what is wrong.
  std::string packageProblem() const;
  // "" when the package holds exactly these native inputs (its launcher
  // compared without the release marker), otherwise why it does not, e.g.
  // "the launcher program differs from 2027.01's". Reads the package whole.
  // The runtime's class data sharing archives (lib/.../*.jsa) count as the
  // same when both sides have them and every other file is the same: the
  // runtime's machine makes them from those files, differently each time.
  // With "" those that differed in their bytes go to remadeArchives.
  std::string nativeDifference(const NativeInputs& inputs,
                               std::vector<std::string>* remadeArchives = nullptr) const;
  // "" when dir holds the packed jar the manifest names, with its digest,
  // and the jar it unpacks to has jarSha1; otherwise why not.
  std::string jarDifference(const std::string& jarSha1) const;

  // Extracts the entry called name of the package into path; "" or why not.
  std::string extractFromPackage(const std::string& name, const std::string& path) const;

 private:
  std::string mDir;
  std::string mName;
  std::string mProblem;
  Json::Value mManifest;
};
