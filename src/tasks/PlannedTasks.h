#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Task;

// The values the update planning hands to the task factory for the tasks of
// one update: what a download must check and do while it arrives, and what
// an install needs. Plain values, copied freely; they name paths and digests
// only, and making a task from them touches nothing on disk.
namespace tasks {

// What a download does with its body while it arrives, beside writing it.
enum class StreamUnpack {
  None,
  // The native launcher package (a ZIP archive) unpacked into the package's
  // staging place, the Staging of streamStaging (the install adopts it).
  PackageZip,
  // The launcher jar (an LZMA file) decoded into the jar's staging place,
  // the Staging of streamStaging, never past streamMaxOutput bytes when it
  // is not 0 (the install adopts it).
  JarLzma,
};

// One download: DownloadFileTask's arguments and its optional checks.
struct DownloadOptions {
  std::string url;
  std::string destination;
  std::string displayText;
  int tries = 3;
  // Lower-case hex SHA-1 the file must have.
  std::string sha1;
  // Optional checks: the file's SHA-256 ("" for none) and size (0 for none).
  std::string sha256;
  std::uint64_t size = 0;
  // What the install after the download unpacks below unpackFolder, for the
  // check of the free space before the first attempt ("" for no such check).
  std::string unpackFolder;
  std::uint64_t unpackBytes = 0;
  StreamUnpack stream = StreamUnpack::None;
  // The final path of the staging place the stream unpack writes into.
  std::string streamStaging;
  // The most the stream unpack of the jar may write; 0 for the default.
  std::uint64_t streamMaxOutput = 0;
  // The same file on the manifest's mirrors, tried in order after url when
  // an attempt there fails (config::mirroredAddresses).
  std::vector<std::string> mirrors;
  // The native package's index (empty url: none): the download first tries
  // to stage the package from the installed bundle and Range requests of
  // the changed entries (install/PerFileUpdate), into the staging place of
  // streamStaging, and downloads the whole package when it cannot.
  std::string indexUrl;
  std::uint64_t indexSize = 0;
  std::string indexSha256;
  // The index on the manifest's mirrors, beside mirrors (the same order).
  std::vector<std::string> indexMirrors;
  // For the index: the folder the package's paths are relative to in the
  // installation; where the index of the installed release is kept; and
  // that file when its records may be trusted ("": every file is read).
  std::string installedPackageRoot;
  std::string indexKeptAt;
  std::string keptIndex;
  // A slow download puts the update off (PutOffUpdateTask) instead of
  // keeping the player waiting: only when an installed game can start.
  bool putOffWhenSlow = false;
};

// The install of a Java runtime: InstallJavaTask's arguments and the
// version it installs (the name of runtimeDir), which it keeps when it
// removes the other installed runtimes.
struct RuntimeInstall {
  std::string archivePath;
  std::string runtimeDir;
  std::string runtimeVersion;
};

// The install of the launcher jar: InstallLauncherTask's base path and what
// the release says of the unpacked jar (hex digests, "" for unknown; size,
// 0 for unknown).
struct JarInstall {
  std::string basePath;
  std::string sha1;
  std::string sha256;
  std::uint64_t size = 0;
};

// One download of several that run side by side, with its successors.
struct PlannedDownload {
  DownloadOptions options;
  std::shared_ptr<Task> success;
  std::shared_ptr<Task> failure;
};

}  // namespace tasks
