#include "ReleaseBuilder.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#include "LzmaPacker.h"
#include "ZipWriter.h"
#include "files/SHA1.h"

namespace fs = std::filesystem;

namespace {

const char* const kManifestName = "launcher.json";
const char* const kUpdaterDir = "Fernwatch Updater.app";

// One entry of the native launcher package: its name in the archive and the
// file it is made from ("" for a directory entry).
struct PackageEntry {
  std::string name;
  std::string source;
};

bool isPlainName(const std::string& s) {
  return !s.empty() && s != "." && s != ".." &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '.' || c == '_' || c == '-';
         });
}

std::string plist(const std::string& program, const std::string& id, const std::string& name) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "  <key>CFBundleExecutable</key>\n  <string>" +
         program +
         "</string>\n"
         "  <key>CFBundleIdentifier</key>\n  <string>" +
         id +
         "</string>\n"
         "  <key>CFBundleName</key>\n  <string>" +
         name +
         "</string>\n"
         "  <key>CFBundlePackageType</key>\n  <string>APPL</string>\n"
         "</dict>\n</plist>\n";
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// Copies the launcher and appends the release's name after its image.
bool stampLauncher(const std::string& from, const std::string& to, const std::string& release) {
  std::error_code ec;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return false;
  std::ofstream out(to, std::ios::binary | std::ios::app);
  out << "\nFERNWATCH-RELEASE " << release << "\n";
  out.close();
  fs::permissions(to, fs::perms(0755), ec);
  return static_cast<bool>(out) && !ec;
}

// Directory entry for dir, then everything below it, names sorted, each
// directory before its content.
void addTree(const fs::path& dir, const std::string& name, std::vector<PackageEntry>& entries) {
  entries.push_back({name + "/", ""});
  std::vector<fs::path> children;
  for (auto& child : fs::directory_iterator(dir)) children.push_back(child.path());
  std::sort(children.begin(), children.end());
  for (auto& child : children) {
    std::string childName = name + "/" + child.filename().string();
    if (fs::is_directory(child))
      addTree(child, childName, entries);
    else
      entries.push_back({childName, child.string()});
  }
}

std::vector<PackageEntry> packageEntries(const std::string& stageDir, const std::string& runtime,
                                         const std::string& version) {
  const std::string updater = std::string("Contents/") + kUpdaterDir;
  std::vector<PackageEntry> entries = {
      {"Contents/", ""},
      {"Contents/Info.plist", stageDir + "/Info.plist"},
      {"Contents/MacOS/", ""},
      {"Contents/MacOS/launcher", stageDir + "/launcher"},
      {updater + "/", ""},
      {updater + "/Contents/", ""},
      {updater + "/Contents/Info.plist", stageDir + "/Updater-Info.plist"},
      {updater + "/Contents/MacOS/", ""},
      {updater + "/Contents/MacOS/nativeUpdater", stageDir + "/nativeUpdater"},
      {"Contents/runtime/", ""},
      {"Contents/runtime/jre-x64/", ""},
  };
  addTree(runtime, "Contents/runtime/jre-x64/" + version, entries);
  return entries;
}

std::string uniqueSuffix() {
  std::random_device random;
  return std::to_string(random()) + std::to_string(random());
}

std::string fileProblem(const std::string& what, const std::string& path) {
  std::error_code ec;
  if (path.empty()) return "no " + what + " given";
  if (!fs::is_regular_file(path, ec)) return what + " not found: " + path;
  return "";
}

}  // namespace

ReleaseBuilder::ReleaseBuilder(ReleaseInputs inputs) : mInputs(std::move(inputs)) {
  if (mInputs.runtimeVersion.empty() && !mInputs.runtime.empty())
    mInputs.runtimeVersion = fs::path(mInputs.runtime).lexically_normal().filename().string();
  if (mInputs.runtimeVersion.empty() && !mInputs.runtime.empty())
    mInputs.runtimeVersion =
        fs::path(mInputs.runtime).lexically_normal().parent_path().filename().string();
  if (mInputs.nativeRelease.empty()) mInputs.nativeRelease = mInputs.release;
  while (!mInputs.baseUrl.empty() && mInputs.baseUrl.back() == '/') mInputs.baseUrl.pop_back();
}

std::string ReleaseBuilder::check() const {
  std::error_code ec;
  for (auto& [what, path] :
       {std::pair{"launcher jar", mInputs.jar}, std::pair{"launcher program", mInputs.launcher},
        std::pair{"updater program", mInputs.updater}}) {
    std::string problem = fileProblem(what, path);
    if (!problem.empty()) return problem;
  }
  if (!fs::is_regular_file(fs::path(mInputs.runtime) / "lib/jli/libjli.dylib", ec))
    return "not a runtime home (no lib/jli/libjli.dylib): " + mInputs.runtime;
  if (!isPlainName(mInputs.runtimeVersion))
    return "runtime version name must be letters, digits, '.', '_' or '-': \"" +
           mInputs.runtimeVersion + "\"";
  if (!isPlainName(mInputs.release))
    return "release name must be letters, digits, '.', '_' or '-': \"" + mInputs.release + "\"";
  if (!isPlainName(mInputs.nativeRelease))
    return "native release name must be letters, digits, '.', '_' or '-': \"" +
           mInputs.nativeRelease + "\"";
  if (mInputs.baseUrl.rfind("http://", 0) != 0 && mInputs.baseUrl.rfind("https://", 0) != 0)
    return "base URL must start with http:// or https://: \"" + mInputs.baseUrl + "\"";
  if (mInputs.outDir.empty()) return "no output folder given";
  return "";
}

std::string ReleaseBuilder::build() {
  std::string problem = check();
  if (!problem.empty()) return problem;
  std::error_code ec;
  fs::create_directories(mInputs.outDir, ec);
  if (!fs::is_directory(mInputs.outDir, ec)) return "cannot create " + mInputs.outDir;
  const std::string stageDir = mInputs.outDir + "/.build-" + uniqueSuffix();
  if (!fs::create_directory(stageDir, ec)) return "cannot create " + stageDir;
  problem = stage(stageDir);
  if (problem.empty()) problem = publish(stageDir);
  fs::remove_all(stageDir, ec);
  if (!problem.empty()) mFiles.clear();
  return problem;
}

// Writes every file of the release into stageDir under its final name.
std::string ReleaseBuilder::stage(const std::string& dir) {
  if (!writeText(dir + "/Info.plist", plist("launcher", "net.fernwatch.launcher", "Fernwatch")) ||
      !writeText(dir + "/Updater-Info.plist",
                 plist("nativeUpdater", "net.fernwatch.updater", "Fernwatch Updater")))
    return "cannot write in " + dir;
  if (!stampLauncher(mInputs.launcher, dir + "/launcher", mInputs.nativeRelease))
    return "cannot copy " + mInputs.launcher;
  std::error_code ec;
  fs::copy_file(mInputs.updater, dir + "/nativeUpdater", ec);
  if (ec) return "cannot copy " + mInputs.updater;
  fs::permissions(dir + "/nativeUpdater", fs::perms(0755), ec);
  mLauncherSha1 = SHA1::from_file(dir + "/launcher");
  mJarSha1 = SHA1::from_file(mInputs.jar);

  const std::string jarName = "launcher-" + mInputs.release + ".jar.lzma";
  const std::string packageName = "fernwatch-osx-" + mInputs.release + ".zip";
  std::string problem = LzmaPacker::pack(mInputs.jar, dir + "/" + jarName, mInputs.lzmaLevel);
  if (problem.empty()) problem = writePackage(dir, dir + "/" + packageName);
  if (!problem.empty()) return problem;
  mFiles = {describe(jarName, dir + "/" + jarName), describe(packageName, dir + "/" + packageName)};
  problem = writeManifest(dir + "/" + kManifestName);
  if (problem.empty()) mFiles.push_back(describe(kManifestName, dir + "/" + kManifestName));
  return problem;
}

std::string ReleaseBuilder::writePackage(const std::string& stageDir, const std::string& path) {
  ZipWriter zip;
  std::string problem = zip.open(path, mInputs.zipLevel);
  for (auto& entry : packageEntries(stageDir, mInputs.runtime, mInputs.runtimeVersion)) {
    if (!problem.empty()) break;
    problem =
        entry.source.empty() ? zip.addDirectory(entry.name) : zip.addFile(entry.name, entry.source);
  }
  std::string closed = zip.close();
  return problem.empty() ? closed : problem;
}

std::string ReleaseBuilder::writeManifest(const std::string& path) {
  const ReleaseFile& jar = mFiles[0];
  const ReleaseFile& package = mFiles[1];
  Json::Value root(Json::objectValue);
  root["java"]["sha1"] = mJarSha1;
  root["java"]["lzma"]["sha1"] = jar.sha1;
  root["java"]["lzma"]["url"] = jar.url;
  Json::Value& osx = root["osx"];
  osx["apphash"] = mLauncherSha1;
  osx["applink"] = package.url;
  osx["downloadhash"] = package.sha1;
  osx["64"]["jre"]["version"] = mInputs.runtimeVersion;
  root["release"] = mInputs.release;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "  ";
  if (!writeText(path, Json::writeString(writer, root) + "\n")) return "cannot write " + path;
  return "";
}

// Moves the staged downloads into the output folder, the manifest last.
std::string ReleaseBuilder::publish(const std::string& stageDir) {
  for (auto& file : mFiles) {
    std::error_code ec;
    fs::rename(stageDir + "/" + file.name, mInputs.outDir + "/" + file.name, ec);
    if (ec) return "cannot move " + file.name + " into " + mInputs.outDir + ": " + ec.message();
  }
  return "";
}

std::string ReleaseBuilder::url(const std::string& name) const {
  return mInputs.baseUrl + "/" + name;
}

ReleaseFile ReleaseBuilder::describe(const std::string& name, const std::string& path) const {
  std::error_code ec;
  ReleaseFile file{name, url(name), SHA1::from_file(path), fs::file_size(path, ec)};
  return file;
}
