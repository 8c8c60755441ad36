#pragma once

#include <string>

// Packs one file into the LZMA alone layout the launcher unpacks: the
// properties byte, the dictionary size, the unpacked size (8 bytes,
// little-endian, always known) and the compressed data without an end
// marker. Streams through the LZMA SDK's encoder; memory is the encoder's
// dictionary, not the file's size. Keeps no state; any thread may call it
// for distinct files.
class LzmaPacker {
 public:
  LzmaPacker() = delete;

  // Packs in into out (created or truncated) at level 0-9. Answers "" on
  // success, otherwise a sentence naming what failed; out may then hold a
  // partial file, so callers write to a temporary name.
  static std::string pack(const std::string& in, const std::string& out, int level);
};
