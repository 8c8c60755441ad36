#pragma once

#include <string>
#include <vector>

#include "install/Places.h"

// The folders an installation owns: the bundle (the folder that holds the
// application directory "Contents"), the data folder and the runtime
// folder. What the installation reads back from its own records (a
// journal, a size record) may make it rename or remove only paths strictly
// inside one of these, reached without passing through any link. A value; any thread. The
// checks read the file system through osx::FileSystem::current() and are
// not safe against another process changing the tree meanwhile (the
// callers hold the installation lock).
class InstallRoots {
 public:
  // roots: absolute paths, each with at least one component and no empty,
  // "." or ".." component (trailing slashes are dropped). A root that is
  // not of that form is left out, so that nothing is ever inside it.
  explicit InstallRoots(const std::vector<std::string>& roots);

  // The roots of the installation at places: the bundle (parentOf(appDir)
  // when appDir is a bundle's "Contents" folder, as it is on every start;
  // otherwise appDir itself), the data folder and the runtime folder.
  static InstallRoots of(const install::Places& places);

  // Why path must not be acted on, or an empty text when it may: path is
  // absolute, free of control characters (NUL included), of empty, "." and
  // ".." components, strictly inside one of the roots and not itself a
  // root, and every component between the innermost root holding it (the
  // roots themselves are trusted as given) and the last one is a real
  // folder (checked with lstat, never followed; a component that is missing
  // is fine, nothing can be below it). The last component itself may be
  // anything or missing: acting on it (rename, unlink) never follows it.
  std::string refusal(const std::string& path) const;
  bool inside(const std::string& path) const { return refusal(path).empty(); }

  const std::vector<std::string>& roots() const { return mRoots; }

 private:
  std::vector<std::string> mRoots;
};
