#pragma once

#include <string>

// Where things are in the application bundle and in the native launcher
// package (a ZIP of the bundle's Contents), and the release marker the
// release builder appends to the launcher program. Shared by the release
// builder, its comparison with a previous release and the bundle command.
// Constants and pure functions; any thread.
namespace BundleLayout {

extern const char* const kManifestName;        // "launcher.json"
extern const char* const kLauncherEntry;       // "Contents/MacOS/launcher"
extern const char* const kUpdaterBundle;       // "Fernwatch Updater.app"
extern const char* const kUpdaterEntry;        // ".../Contents/MacOS/nativeUpdater"
extern const char* const kLauncherPlistEntry;  // "Contents/Info.plist"
extern const char* const kUpdaterPlistEntry;   // the updater bundle's Info.plist
// "Contents/Resources/releaseSequence.txt": the sequence of the release that
// made the package (decimal and a line break), the installation's own floor
// for the sequence of the manifests its signed-mode launcher accepts.
extern const char* const kReleaseSequenceEntry;

// "Contents/runtime/jre-x64/VERSION/"
std::string runtimePrefix(const std::string& version);

// The Info.plist texts of the bundle and of the updater bundle.
std::string launcherPlist();
std::string updaterPlist();

// The marker appended after the launcher's program image.
std::string releaseMarker(const std::string& nativeRelease);
// program without a trailing release marker; release receives the marker's
// name ("" when there was none).
std::string withoutReleaseMarker(const std::string& program, std::string& release);

}  // namespace BundleLayout
