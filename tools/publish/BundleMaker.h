#pragma once

#include <string>

// Assembles the application bundle a disk image ships, OUT/Fernwatch.app,
// from a release folder's own native launcher package: its launcher is the
// very file the manifest's apphash names and its runtime the one the
// manifest names, so a first start downloads only the launcher jar (which
// lives in the user's data folder, not in the bundle).
//
// The package's SHA-1 (and SHA-256, when the manifest has one) must match
// the manifest. Entries are extracted with the permission bits the package
// stores; the bundle's programs (the launcher, the updater, the runtime's
// bin/ and lib/jspawnhelper) are made executable in any case. The bundle is
// assembled beside its final name and replaces an existing one only once
// complete. The bundle's resources get the game's icon (unless the package
// has one), and OUT/Fernwatch.desktop, the desktop entry that starts the
// bundle's launcher once the player keeps the bundle in installDir (see
// DesktopEntry.h; "" is the player's Applications folder), is written after
// the bundle. One object, one run, one thread; failures are texts.
class BundleMaker {
 public:
  BundleMaker(std::string releaseDir, std::string outDir, std::string installDir = "");

  // "" on success, otherwise the problem, with OUT as it was.
  std::string make();
  // After make(): the bundle's path and a line describing it (and the
  // desktop entry).
  const std::string& bundlePath() const { return mBundle; }
  const std::string& summary() const { return mSummary; }

 private:
  std::string extract(const std::string& package, const std::string& dir,
                      const std::string& runtimePrefix);
  std::string replace(const std::string& assembled);
  std::string addIcon(const std::string& assembled);
  std::string writeDesktopEntry();

  std::string mReleaseDir;
  std::string mOutDir;
  std::string mInstallDir;
  std::string mBundle;
  std::string mSummary;
};
