#pragma once

#include <json/json.h>

#include <ostream>
#include <string>
#include <utility>

#include "files/PackageIndex.h"

class LauncherConfiguration;

// Checks a published release the way the launcher meets it: downloads the
// manifest, reads it with the launcher's own reader (macOS rules, 64-bit,
// "jre"), then downloads every item it names, compares each download's
// SHA-1 with the manifest (and its SHA-256 and size, for manifests that
// name them) and unpacks it as the launcher would (the jar from
// LZMA, the native launcher package as a ZIP over a scratch bundle, a
// runtime download from LZMA and ZIP). It also checks what the launcher
// relies on after unpacking: the jar's digest, size and main class, the
// package's launcher digest (apphash, or the launcher would update itself
// at every start), its updater, the runtime the manifest names with its
// launch library, and the modules the jar needs (jdeps) in that runtime.
//
// A package index the manifest names ("osx"."index") is fetched and
// checked against the manifest's size and SHA-256, read with the updater's
// reader, and compared with the package as served: every entry of its
// directory is in the index, and every entry's range there starts with a
// local header naming its path and inflates to its size and SHA-256; one
// entry is also fetched with a Range request, to tell whether the server
// serves ranges. Every patch the index names is fetched, checked against
// its size and SHA-256, and applied to its source file in the previous
// package the index names (fetched too), which must give the target file.
// The first fault found is named.
//
// With a public key file (minisign's .pub) it also fetches the manifest's
// signature (its address with ".minisig" appended) and checks it over the
// exact bytes received, and that the manifest has a positive "sequence" and
// has not passed its "expires" time; without one it reports them as not
// checked.
//
// Writes one line per item to the report stream: "ok" or "FAILED", the
// item, and what was found. Works in a scratch folder under the system's
// temporary folder, removed afterwards. One object, one run, one thread;
// it changes the process's current directory while it runs and restores it.
class ReleaseVerifier {
 public:
  // A relative publicKeyPath is taken from the current directory at
  // construction.
  ReleaseVerifier(std::string manifestUrl, std::ostream& report, std::string publicKeyPath = "");

  // Trusts the certificate authorities in this PEM file as well as the
  // system's, for a staging server with its own CA. Call before run().
  // A relative path, like the public key's, is taken from the current
  // directory at the time of the call.
  void setCaCertFile(const std::string& path);

  // True when the manifest and every item are good.
  bool run();

 private:
  bool checkAll(const std::string& scratch);
  bool checkSignature(const std::string& scratch, const std::string& body);
  bool checkSequenceAndExpiry();
  bool checkJar(LauncherConfiguration& config, const std::string& scratch);
  bool checkPackage(LauncherConfiguration& config, const std::string& scratch);
  bool checkIndex(const std::string& scratch, const std::string& package);
  bool checkIndexEntries(const std::string& item, const std::string& package,
                         const package_index::Index& index);
  bool checkRanges(const std::string& packageUrl, const std::string& package,
                   const package_index::Index& index);
  bool checkPatches(const std::string& scratch, const std::string& indexUrl,
                    const package_index::Index& index);
  // Downloads url into path; "" or what went wrong.
  std::string get(const std::string& url, const std::string& path) const;
  bool checkRuntime(LauncherConfiguration& config, const std::string& scratch);
  // Every mirror the manifest names serves the release's files (the index
  // at indexPath names the patches; "" for none) with the same bytes.
  bool checkMirrors(const std::string& scratch, const std::string& indexPath);
  bool checkModules(const std::string& scratch, const std::string& runtimeVersion);
  // Downloads url to path and compares it with sha1 and, when the manifest
  // names them, with described's "sha256" and "size" members.
  bool fetch(const std::string& item, const std::string& url, const std::string& sha1,
             const Json::Value& described, const std::string& sha256Member,
             const std::string& sizeMember, const std::string& path);
  bool result(bool ok, const std::string& item, const std::string& text);

  std::string mUrl;
  std::string mKey;
  std::string mCaCertFile;
  Json::Value mManifest;
  std::ostream& mReport;
};
