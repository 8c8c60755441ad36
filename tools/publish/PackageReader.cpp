/*
 * Walks a ZIP archive in stored order and hands each entry, with its content unpacked whole, to a
 * visitor. open has to come first, as forEach works on the handle it stores. A failure to read an
 * entry and a problem from the visitor both end the walk and come back as a text.
 */
#include "PackageReader.h"

#include <vector>

PackageReader::~PackageReader() {
  if (mZip != nullptr) unzClose(mZip);
}

std::string PackageReader::open(const std::string& path) {
  mPath = path;
  mZip = unzOpen64(path.c_str());
  if (mZip == nullptr) return "not a ZIP archive: " + path;
  return "";
}

std::string PackageReader::readCurrent(std::string& content) {
  if (unzOpenCurrentFile(mZip) != UNZ_OK) return "cannot read an entry of " + mPath;
  // Unpacks in pieces of 65536 bytes. After the loop n still holds the last answer: 0 at the end
  // of the entry, negative on an error.
  std::vector<char> buffer(1 << 16);
  int n;
  while ((n = unzReadCurrentFile(mZip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
    content.append(buffer.data(), static_cast<size_t>(n));
  // unzCloseCurrentFile checks the entry's CRC once it has been read whole.
  int closed = unzCloseCurrentFile(mZip);
  if (n < 0 || closed != UNZ_OK) return "a damaged entry in " + mPath;
  return "";
}

std::string PackageReader::forEach(const Visitor& visit) {
  if (mZip == nullptr) return "no archive open";
  for (int at = unzGoToFirstFile(mZip); at == UNZ_OK; at = unzGoToNextFile(mZip)) {
    unz_file_info64 info;
    char name[1024];
    if (unzGetCurrentFileInfo64(mZip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
      return "cannot read the entry list of " + mPath;
    Entry entry;
    entry.name = name;
    // A directory is recognised by its trailing slash alone; its content is not read.
    entry.directory = !entry.name.empty() && entry.name.back() == '/';
    // The high half of the external attributes holds st_mode for archives
    // made on Unix (version made by 3).
    if ((info.version >> 8) == 3) entry.mode = (info.external_fa >> 16) & 07777;
    std::string content;
    if (!entry.directory) {
      std::string problem = readCurrent(content);
      if (!problem.empty()) return problem + " (" + entry.name + ")";
    }
    std::string problem = visit(entry, content);
    if (!problem.empty()) return problem;
  }
  return "";
}
