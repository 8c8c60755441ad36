#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tasks/PlannedTasks.h"

namespace config {

// The items an update can bring up to date, in the order they are updated.
enum class ItemKind { NativePackage, Runtime, LauncherJar };

// A message box of the update: its text, and whether the run then stops
// with nothing to start (a fresh installation) instead of starting the
// installed game.
struct PlannedMessage {
  std::string text;
  bool fatal = false;
  bool operator==(const PlannedMessage&) const = default;
};

// The package index the manifest names beside the native package: where it
// is, and the size and SHA-256 it must have. Empty (url "") when the
// manifest names none, or names it without its size or digest.
struct PackageIndexRef {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const PackageIndexRef&) const = default;
};

// One outdated item: its download (with its checks, the free space its
// install needs and its unpack while it arrives), its install and the
// message shown when either fails. Only the install of the item's kind is
// filled in.
struct PlannedItem {
  ItemKind kind = ItemKind::NativePackage;
  tasks::DownloadOptions download;
  // NativePackage: the downloaded package the native launcher update applies.
  std::string packageDownload;
  // NativePackage on macOS: the package's index, when the manifest names
  // one, so that the update can fetch only the files that changed.
  PackageIndexRef packageIndex;
  // Runtime: where the runtime goes and its version.
  tasks::RuntimeInstall runtime;
  // LauncherJar: the jar's base path and what the release says of it.
  tasks::JarInstall jar;
  // A folder the item's files go into, made when missing before the item's
  // tasks ("" for none).
  std::string folder;
  PlannedMessage failure;
};

// What runs after the items.
enum class Then {
  // Nothing: the native launcher update takes over (not on macOS).
  Nothing,
  // The restart of the application.
  Restart,
  // The check of the installation against the manifest, which restarts only
  // when the next start finds nothing outdated (CheckInstallationTask).
  CheckThenRestart,
  // Nothing, quietly: the update that ran before this one starts the game.
  EndQuietly,
  // The download failure message (no usable manifest, nothing can run).
  DownloadFailure,
};

// The manifest values the installation check compares with.
struct InstallationCheck {
  std::string appHash;
  std::string runtimeVersion;
  std::string launcherHash;
};

// The whole update of one run, decided from the manifest and the installed
// state before any task exists. A plain value.
struct UpdatePlan {
  // The manifest was downloaded and read.
  bool manifestUsable = false;
  // The outdated items in the order native launcher package, Java runtime,
  // launcher jar.
  std::vector<PlannedItem> items;
  // A slow download may put the update off: the installed game can start.
  // (Each item's download carries it as putOffWhenSlow.)
  bool putOffAllowed = false;
  Then then = Then::Nothing;
  // For Then::CheckThenRestart.
  InstallationCheck check;
  // For Then::DownloadFailure.
  PlannedMessage downloadFailure;
  // The planning's log lines, in the order of its decisions, which the
  // chain writes before it queues anything.
  std::vector<std::string> lines;
};

}  // namespace config
