#pragma once

#include <minizip/zip.h>

#include <cstdint>
#include <string>

// Writes a ZIP archive entry by entry, in the order the calls are made, with
// minizip's zip part. File data is streamed from disk in 64 KiB pieces, so
// memory use does not grow with the files' sizes. Entries are marked as made
// on Unix and carry the source file's permission bits, which the system's
// unzip restores (the launcher's own unpacker keeps the execute bits).
// Files of 4 GiB or more get Zip64 sizes, and entries past 4 GiB of archive
// Zip64 offsets, with a Zip64 end record when needed (minizip writes them),
// and so do archives of 65,535 entries or more (written here when minizip
// does not).
//
// One object writes one archive on one thread. Failures are texts: every
// operation answers "" on success or a sentence naming what went wrong, and
// after a failure the archive is unusable (close() still releases it). The
// destructor closes an archive left open.
class ZipWriter {
 public:
  ZipWriter() = default;
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Creates (or truncates) the archive at path; level is zlib's 0-9, where
  // 0 stores the data uncompressed.
  std::string open(const std::string& path, int level);
  // Adds a directory entry; name must end in "/".
  std::string addDirectory(const std::string& name);
  // Adds a file entry holding the content of sourcePath.
  std::string addFile(const std::string& name, const std::string& sourcePath);
  // Writes the central directory and closes the archive.
  std::string close();

 private:
  std::string beginEntry(const std::string& name, unsigned mode, bool isDirectory, bool large);
  std::string copyData(const std::string& name, const std::string& sourcePath);

  zipFile mZip = nullptr;
  std::string mPath;
  int mLevel = 6;
  std::uint64_t mEntries = 0;  // begun so far
};
