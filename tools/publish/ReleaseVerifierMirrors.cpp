// The mirrors part of ReleaseVerifier: every mirror the manifest names
// serves the release's files under the same paths with the same bytes (the
// manifest and its signature as the primary serves them; the jar, the
// package, its index, its patches and a runtime by the manifest's digests).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "ManifestShape.h"
#include "ReleaseVerifier.h"
#include "Sha256.h"
#include "config/UpdatePlanning.h"
#include "files/PackageIndex.h"

namespace fs = std::filesystem;
using ManifestShape::memberAt;

namespace {

// A file of the release: its address at the primary, and the SHA-256 the
// manifest or the index gives it ("": the primary's bytes are fetched).
struct Served {
  std::string url;
  std::string sha256;
};

std::string textAt(const Json::Value& root, std::initializer_list<const char*> path) {
  const Json::Value& value = memberAt(root, path);
  return value.isString() ? value.asString() : "";
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string besideIndex(const std::string& indexUrl, const std::string& name) {
  return indexUrl.substr(0, indexUrl.rfind('/') + 1) + name;
}

}  // namespace

bool ReleaseVerifier::checkMirrors(const std::string& scratch, const std::string& indexPath) {
  const Json::Value& mirrors = mManifest["mirrors"];
  if (!mirrors.isArray() || mirrors.empty()) return true;
  std::vector<Served> files = {
      {mUrl, ""},
      {textAt(mManifest, {"java", "lzma", "url"}), textAt(mManifest, {"java", "lzma", "sha256"})},
      {textAt(mManifest, {"osx", "applink"}), textAt(mManifest, {"osx", "downloadsha256"})},
      {textAt(mManifest, {"osx", "index", "url"}), textAt(mManifest, {"osx", "index", "sha256"})},
      {textAt(mManifest, {"osx", "64", "jre", "url"}),
       textAt(mManifest, {"osx", "64", "jre", "sha256"})}};
  // The signature, when the primary serves one.
  files.push_back({mUrl + ".minisig", ""});
  package_index::Index index;
  if (!indexPath.empty() && fs::exists(indexPath) &&
      package_index::read(readText(indexPath), index).empty()) {
    for (const package_index::Patch& patch : index.patches)
      files.push_back({besideIndex(files[3].url, patch.name), patch.sha256});
  }
  bool ok = true;
  for (Json::ArrayIndex m = 0; m < mirrors.size(); ++m) {
    const std::string mirror = mirrors[m].asString();
    const std::string item = "mirror " + mirror;
    std::size_t checked = 0;
    bool same = true;
    for (const Served& file : files) {
      if (file.url.empty()) continue;
      const std::vector<std::string> at = config::mirroredAddresses(file.url, {mirror});
      if (at.empty()) continue;
      std::string want = file.sha256;
      if (want.empty()) {
        const std::string primary = scratch + "/primary-" + std::to_string(checked);
        std::string problem = get(file.url, primary);
        if (!problem.empty()) continue;  // the primary's own check names it
        want = fileSha256(primary);
      }
      const std::string copy =
          scratch + "/mirror-" + std::to_string(m) + "-" + std::to_string(checked++);
      std::string problem = get(at[0], copy);
      if (problem.empty() && fileSha256(copy) != want)
        problem = at[0] + " has sha256 " + fileSha256(copy) + ", the release's is " + want;
      std::error_code ec;
      fs::remove(copy, ec);
      if (!problem.empty()) same = result(false, item, problem);
    }
    if (same) result(true, item, std::to_string(checked) + " files, the same bytes as the release");
    ok = ok && same;
  }
  return ok;
}
