#pragma once

// Helpers for the archive tests: log reading, sample data and fixtures made
// by public tools (xz, zip, python's zipfile) at test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/LogLines.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace fwtest {

// n bytes that compress somewhat: numbered text lines mixed with noise.
inline std::string sampleData(std::size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    if (rng() % 4 == 0) {
      for (int i = 0; i < 64; ++i) s.push_back(static_cast<char>(rng() & 0xff));
    } else {
      s += "line " + std::to_string(rng() % 1000) + " of the sample text\n";
    }
  }
  s.resize(n);
  return s;
}

// Runs a shell script; the test fails when it does not exit 0.
inline RunResult shell(const std::string& script, const std::string& cwd = "") {
  RunOptions options;
  options.cwd = cwd;
  RunResult r = run("/bin/sh", {"sh", "-c", script}, options);
  EXPECT_EQ(r.exitCode, 0) << script << "\n" << r.err;
  return r;
}

inline std::string publishTool() { return binDir() + "/fernwatch-publish"; }

// Writes data to dir/name and packs it into dir/name.lzma, with our encoder
// (fernwatch-publish lzma, level 3) or with xz; returns the packed bytes.
inline std::string packLzma(const TempDir& dir, const std::string& data, const std::string& name,
                            bool ours) {
  writeFile(dir / name, data);
  if (ours) {
    shell("'" + publishTool() + "' lzma --level 3 '" + dir / name + "' '" + dir / name + ".lzma'");
  } else {
    shell("xz --format=lzma -k -c '" + dir / name + "' > '" + dir / name + ".lzma'");
  }
  return readFile(dir / (name + ".lzma"));
}

inline std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Writes a ZIP archive whose entries carry exactly the given names (no
// clean-up of "..", leading slashes or backslashes), with python's zipfile.
inline void handBuiltZip(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& entries,
                         bool deflate = false) {
  std::string input;
  for (const auto& [name, data] : entries) input += hex(name) + ":" + hex(data) + "\n";
  const std::string script =
      "import sys, zipfile\n"
      "mode = zipfile.ZIP_DEFLATED if sys.argv[2] == '1' else zipfile.ZIP_STORED\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', mode) as z:\n"
      "    for line in sys.stdin.read().split():\n"
      "        name, data = line.split(':')\n"
      "        z.writestr(bytes.fromhex(name).decode('utf-8'), bytes.fromhex(data))\n";
  RunOptions options;
  options.input = input;
  RunResult r =
      run("/usr/bin/python3", {"python3", "-c", script, path, deflate ? "1" : "0"}, options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Runs python3 with code and args; the test fails when it does not exit 0.
inline void python(const std::string& code, const std::vector<std::string>& args,
                   const std::string& input = "") {
  std::vector<std::string> argv = {"python3", "-c", code};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.input = input;
  RunResult r = run("/usr/bin/python3", argv, options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Writes a valid ZIP archive of the given kind whose last 64 KiB hold the
// signatures of the end records where no record is, with python's zipfile:
//   "locator-name"     the last entry's name ends in the Zip64 locator's
//                      signature and 16 more bytes, right before the end
//                      record (python refuses it: it reads those bytes as
//                      disk numbers; unzip reads it);
//   "zip64-names"      names holding both Zip64 signatures, with real
//                      Zip64 end records;
//   "locator-comment"  the last entry's comment ends in a locator that points
//                      exactly at a Zip64 end record stored as an entry's
//                      data, whose fields do not fit the archive;
//   "zip64-comment"    the same with real Zip64 end records after it;
//   "end-in-comment"   the archive comment ends in the end record's
//                      signature (python refuses it; unzip reads it).
// Every entry's content is "data of " and its name (record.bin's is the
// record).
inline void signaturesInNamesZip(const std::string& path, const std::string& kind) {
  python(
      "import sys, struct, zipfile\n"
      "path, kind = sys.argv[1], sys.argv[2]\n"
      "limit = zipfile.ZIP_FILECOUNT_LIMIT\n"
      "if kind.startswith('zip64'): zipfile.ZIP_FILECOUNT_LIMIT = 0\n"
      "def put(z, name, comment=b'', method=zipfile.ZIP_DEFLATED):\n"
      "    info = zipfile.ZipInfo(name)\n"
      "    info.compress_type = method\n"
      "    info.comment = comment\n"
      "    z.writestr(info, b'data of ' + name.encode())\n"
      "with zipfile.ZipFile(path, 'w') as z:\n"
      "    if kind in ('locator-name', 'zip64-names'):\n"
      "        put(z, 'with PK\\x06\\x06 inside')\n"
      "        put(z, 'ends like a locator PK\\x06\\x07' + 'x' * 16)\n"
      "    elif kind in ('locator-comment', 'zip64-comment'):\n"
      "        name = 'record.bin'\n"
      "        record = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 7, 7, 1000, 0)\n"
      "        info = zipfile.ZipInfo(name)\n"
      "        z.writestr(info, record)\n"
      "        put(z, 'a.txt')\n"
      "        locator = struct.pack('<IIQI', 0x07064b50, 0, 30 + len(name), 1)\n"
      "        put(z, 'last.txt', b'note ' + locator)\n"
      "    else:\n"
      "        put(z, 'a.txt')\n"
      "        put(z, 'b.txt')\n"
      "        z.comment = b'signed PK\\x05\\x06'\n"
      "zipfile.ZIP_FILECOUNT_LIMIT = limit\n",
      {path, kind});
}

// The bytes of a ZIP archive without comment, with its headers found by
// entry name, for patching fields into lies.
struct ZipImage {
  std::string bytes;

  std::uint64_t get(std::size_t at, int n) const {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
  }
  void put(std::size_t at, int n, std::uint64_t v) {
    for (int i = 0; i < n; ++i) bytes.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xff);
  }
  std::size_t endRecord() const { return bytes.size() - 22; }
  std::size_t directoryOffset() const { return get(endRecord() + 16, 4); }
  // The central header of the entry called name; fails the test if none.
  std::size_t central(const std::string& name) const {
    std::size_t at = directoryOffset();
    for (std::uint64_t i = 0, n = get(endRecord() + 10, 2); i < n; ++i) {
      std::size_t nameLength = get(at + 28, 2);
      if (bytes.compare(at + 46, nameLength, name) == 0 && nameLength == name.size()) return at;
      at += 46 + nameLength + get(at + 30, 2) + get(at + 32, 2);
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }
  std::size_t local(const std::string& name) const { return get(central(name) + 42, 4); }
  // Sets a field in both headers of name: the central header's offset and
  // the local header's (2 bytes earlier for the fields from flags to sizes).
  void putBoth(const std::string& name, std::size_t centralField, int n, std::uint64_t v) {
    std::size_t l = local(name);
    put(central(name) + centralField, n, v);
    put(l + centralField - 2, n, v);
  }
};

}  // namespace fwtest
