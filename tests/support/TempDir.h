/*
 * Gives a test its own directory on disk and moves whole files in and out of it as strings. Paths
 * made with the directory's slash operator go to the two free functions, and the object must
 * outlive their use because its destructor deletes the tree.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace fwtest {

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    // mkdtemp needs the six trailing X characters and overwrites them in place, so tmpl holds the
    // real path afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "fwtest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    mPath = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // Restores owner access to a top folder a test had locked, since removal must list and modify
    // it; ec keeps the destructor from throwing.
    std::filesystem::permissions(mPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(mPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return mPath; }
  std::string operator/(const std::string& rel) const { return mPath + "/" + rel; }

 private:
  std::string mPath;
};

inline void writeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as "", just like an empty one.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fwtest
