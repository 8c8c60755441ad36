#pragma once

#include <string>

// The names the installation keeps in the data folder and beside the items
// it installs. All are hidden or plainly ours, so that no listing of
// runtimes, jars or bundle content ever takes them for an item.
namespace installpaths {

// The journal of a swap in progress: dataDir + "/install-journal".
std::string journal(const std::string& dataDir);
// The file the updaters lock: dataDir + "/updater.lock".
std::string lock(const std::string& dataDir);
// The record of failed updates: dataDir + "/update-failures".
std::string failures(const std::string& dataDir);
// The record of a runtime whose virtual machine did not start:
// dataDir + "/runtime-start-failures".
std::string startFailures(const std::string& dataDir);
// The staging folder beside items installed into parent:
// parent + "/.fernwatch-staging".
std::string workDir(const std::string& parent);
// The record of a runtime's file sizes, inside its home.
std::string sizeRecord(const std::string& javaHome);
// The parent folder of path ("." for a bare name).
std::string parentOf(const std::string& path);
// The last component of path.
std::string nameOf(const std::string& path);

}  // namespace installpaths
