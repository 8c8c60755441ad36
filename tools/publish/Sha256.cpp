/*
 * Hashes a file in 64 KiB pieces, or a string whole, by feeding the same SHA256 class.
 */
#include "Sha256.h"

#include <fstream>

#include "files/SHA256.h"

std::string fileSha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  SHA256 sha;
  char buffer[1 << 16];
  // A short last read fails, yet gcount() still holds bytes to hash.
  while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
    sha.update(buffer, static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) return "";
  return sha.final();
}

std::string bytesSha256(const std::string& bytes) {
  SHA256 sha;
  sha.update(bytes);
  return sha.final();
}
