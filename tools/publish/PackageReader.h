#pragma once

#include <minizip/unzip.h>

#include <functional>
#include <string>

// Reads a native launcher package (a ZIP archive) entry by entry with
// minizip's unzip part, for the publisher's comparisons and the bundle
// command. Each file entry's content is read whole into memory (the largest
// is the runtime's virtual machine library, some tens of MB).
//
// One object reads one archive on one thread; failures are texts ("" is
// success). The destructor closes the archive.
class PackageReader {
 public:
  struct Entry {
    std::string name;  // as stored, "/"-separated; directories end in "/"
    bool directory = false;
    unsigned mode = 0;  // permission bits stored by a Unix zip, else 0
  };
  // Answers "" to go on, or a problem that ends the walk and is returned.
  using Visitor = std::function<std::string(const Entry& entry, const std::string& content)>;

  PackageReader() = default;
  ~PackageReader();
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  std::string open(const std::string& path);
  // Visits every entry in archive order; content is "" for directories.
  std::string forEach(const Visitor& visit);

 private:
  std::string readCurrent(std::string& content);

  unzFile mZip = nullptr;
  std::string mPath;
};
