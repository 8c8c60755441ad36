// The body of one Range answer of a per-file update (install/RangeConsumer),
// which comes from the server unverified: the bytes of two package entries
// (a stored file and a deflated one, whose index records the program makes
// below) as the input gives them, written in chunks of the size the first
// byte picks, and, when its top bit is set, written again from the start
// half-way (a transport's new attempt). Properties: nothing crashes; only
// the two names the index gives are ever made in the staging folder; when
// the body is accepted every file holds the bytes its record's SHA-256
// names, and when it is refused a reason is given.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "FuzzSupport.h"
#include "files/PackageIndex.h"
#include "files/SHA256.h"
#include "install/PackageDelta.h"
#include "install/RangeConsumer.h"

namespace {

namespace fs = std::filesystem;

std::string sha256Of(const std::string& bytes) {
  SHA256 sha;
  sha.update(bytes);
  return sha.final();
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

std::string rawDeflate(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The package's entries and their index, made once: the seed corpus holds
// the bytes of that range, which the fuzzer then changes.
struct Package {
  package_index::Index index;
  packagedelta::Range range;
  std::string bytes;

  void add(const std::string& name, const std::string& content, bool deflated) {
    const std::string data = deflated ? rawDeflate(content) : content;
    std::string header;
    put32(header, 0x04034b50);
    put16(header, 20);
    put16(header, 0);
    put16(header, deflated ? 8 : 0);
    put32(header, 0);
    put32(header,
          static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                           static_cast<uInt>(content.size()))));
    put32(header, static_cast<std::uint32_t>(data.size()));
    put32(header, static_cast<std::uint32_t>(content.size()));
    put16(header, static_cast<unsigned>(name.size()));
    put16(header, 0);
    package_index::Entry entry;
    entry.path = name;
    entry.mode = 0644;
    entry.size = content.size();
    entry.sha256 = sha256Of(content);
    entry.offset = bytes.size();
    entry.length = header.size() + name.size() + data.size();
    entry.method = deflated ? 8 : 0;
    entry.compressed = data.size();
    range.entries.push_back(index.entries.size());
    index.entries.push_back(entry);
    bytes += header + name + data;
  }

  Package() {
    add("a.txt", "a stored file\n", false);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of a deflated file\n";
    add("dir/b.bin", text, true);
    index.packageName = "p.zip";
    index.packageSize = bytes.size();
    index.packageSha256 = sha256Of(bytes);
    range.first = 0;
    range.last = bytes.size() - 1;
  }
};

// Writes body into consumer in chunks of chunk bytes.
void write(perfile::RangeConsumer& consumer, const std::string& body, std::size_t chunk) {
  std::ostream out(&consumer);
  for (std::size_t at = 0; at < body.size() && out; at += chunk)
    out.write(body.data() + at, static_cast<std::streamsize>(std::min(chunk, body.size() - at)));
  out.flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 1 << 20) return -1;
  static const Package package;
  const std::string staged = fwfuzz::processRoot() + "/staged";
  fwfuzz::freshDirectory(staged);
  fs::create_directories(staged + "/dir");
  const std::size_t chunk = 1 + (data[0] & 0x7f) * 7;
  const bool again = (data[0] & 0x80) != 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string problem;
  {
    perfile::RangeConsumer consumer(package.index, package.range, staged);
    if (again) {
      write(consumer, body.substr(0, body.size() / 2), chunk);
      consumer.pubseekpos(0, std::ios_base::out);
    }
    write(consumer, body, chunk);
    problem = consumer.problem().empty() ? consumer.finish() : consumer.problem();
  }
  for (const auto& e : fs::recursive_directory_iterator(staged)) {
    const std::string name = fs::relative(e.path(), staged).string();
    fwfuzz::check(name == "a.txt" || name == "dir" || name == "dir/b.bin",
                  "the range made a file of no entry: " + name);
    fwfuzz::check(!e.is_symlink(), "the range made a link: " + name);
  }
  if (problem.empty()) {
    for (const package_index::Entry& entry : package.index.entries) {
      std::string bytes;
      const std::string path = staged + "/" + entry.path;
      fwfuzz::check(fs::is_regular_file(path), "an accepted range lacks " + entry.path);
      FILE* file = std::fopen(path.c_str(), "rb");
      char buffer[4096];
      for (std::size_t n; file && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, n);
      if (file) std::fclose(file);
      fwfuzz::check(sha256Of(bytes) == entry.sha256,
                    "an accepted range made " + entry.path + " with other bytes");
    }
  }
  return 0;
}
