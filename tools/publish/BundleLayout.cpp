/*
 * Holds the bundle's fixed entry names and builds the texts that depend on a value: the runtime
 * folder, two Info.plist files and the release marker. Both plists come from one template that
 * inserts its arguments as they are, so those must need no XML escaping. The marker is appended by
 * one function and taken off by another, and a change to its form must reach both.
 */
#include "BundleLayout.h"

namespace BundleLayout {

const char* const kManifestName = "launcher.json";
const char* const kLauncherEntry = "Contents/MacOS/launcher";
const char* const kUpdaterBundle = "Fernwatch Updater.app";
const char* const kUpdaterEntry = "Contents/Fernwatch Updater.app/Contents/MacOS/nativeUpdater";
const char* const kLauncherPlistEntry = "Contents/Info.plist";
const char* const kUpdaterPlistEntry = "Contents/Fernwatch Updater.app/Contents/Info.plist";
const char* const kReleaseSequenceEntry = "Contents/Resources/releaseSequence.txt";

namespace {

const char* const kMarkerStart = "\nFERNWATCH-RELEASE ";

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

}  // namespace

std::string runtimePrefix(const std::string& version) {
  return "Contents/runtime/jre-x64/" + version + "/";
}

std::string launcherPlist() { return plist("launcher", "net.fernwatch.launcher", "Fernwatch"); }

std::string updaterPlist() {
  return plist("nativeUpdater", "net.fernwatch.updater", "Fernwatch Updater");
}

std::string releaseMarker(const std::string& nativeRelease) {
  return kMarkerStart + nativeRelease + "\n";
}

std::string withoutReleaseMarker(const std::string& program, std::string& release) {
  release.clear();
  // The last occurrence counts, so the same bytes earlier in the program image do no harm.
  size_t at = program.rfind(kMarkerStart);
  if (at == std::string::npos || program.empty() || program.back() != '\n') return program;
  std::string name = program.substr(at + std::string(kMarkerStart).size());
  name.pop_back();
  // The marker must be one word running to the end: a program ending in "\nFERNWATCH-RELEASE
  // 1.2\n" gives release "1.2" and loses the line break before the marker too. Otherwise the
  // program is returned unchanged.
  if (name.empty() || name.find_first_of("\n\r ") != std::string::npos) return program;
  release = name;
  return program.substr(0, at);
}

}  // namespace BundleLayout
