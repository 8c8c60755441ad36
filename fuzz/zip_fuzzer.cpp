// The ZIP unpackers over an arbitrary archive: the whole-file unpack, and
// the streamed unpack fed in pieces, once inflating every entry here and
// once sending every deflated entry it can to the side-by-side worker.
//
// fuzz-sandbox: read-only-root
// The archive names the paths written, and CI runs as root: the program
// runs in a sandbox whose root is read-only (scripts/fuzz), with only its
// temporary folder writable. It is confined by construction as well: every
// write goes below a fresh private folder (mkdtemp in the temporary
// folder), the unpackers skip names with a ".." component, take absolute
// names relative to the destination, never write through a link, and stage
// replaced files inside the destination; the canary below checks it.
//
// Layout under the process's private root:
//   input.zip          the input
//   work/dest/         the whole-file unpack's destination
//   work/inline/       the streamed unpack's, every entry inflated here
//   work/beside/       the streamed unpack's, with the worker
//   work/canary/       files that must never change
// Properties, after every input:
// - confinement: work/ holds only the above, the canary's tree is exactly as
//   made (names, kinds, contents), and the root holds nothing but input.zip
//   and work/; whatever the entry names ("../x", "/abs", "a/../../b", long
//   or odd bytes), nothing is written outside the destinations;
// - the two streamed unpacks answer the same (phase, cause, path below
//   their destination, hand-over to the whole file): the worker never
//   changes which entry's failure is the result;
// - a streamed unpack that succeeds extracted what the whole-file unpack
//   extracts, which succeeds too (so an entry the whole-file unpack refuses,
//   such as one the directory marks encrypted, is never accepted streamed);
// - when the whole-file unpack succeeds and a streamed one fails for the
//   archive as a whole (not for an entry, and without handing over), every
//   file the streamed unpack completed is in the whole-file unpack's tree:
//   a cut archive is never taken for an empty one.
// An input whose first byte is 0xFF (never the first byte of an archive)
// is not the archive itself but makes a valid one (validArchive): names
// and contents from its bytes, which may hold any record's signature, with
// or without Zip64 end records and a comment. Besides the above, neither
// unpack may then refuse the archive as a whole (a Format or Read failure
// of the archive: "Not a ZIP archive", "Broken Zip64 end record"...).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "files/UnpackLimits.h"
#include "files/ZipStreamUnpacker.h"
#include "files/ZipUnpacker.h"

namespace fs = std::filesystem;

namespace {

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A valid archive of stored entries made from spec: spec[0] holds flags
// (1: Zip64 end records, 2: the last field is the archive's comment), the
// rest are fields split at zero bytes, taken as name, content, name, ...
std::string validArchive(const uint8_t* spec, size_t size) {
  const unsigned flags = size > 0 ? spec[0] : 0;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = 1; i < size; ++i) {
    if (spec[i] == 0) {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(static_cast<char>(spec[i]));
    }
  }
  fields.push_back(field);
  std::string comment;
  if ((flags & 2) != 0) {
    comment = fields.back().substr(0, 65535);
    fields.pop_back();
  }
  std::string out, central;
  std::uint64_t count = 0;
  for (size_t i = 0; i + 1 < fields.size() + 1; i += 2) {
    const std::string name = fields[i].substr(0, 65535);
    const std::string data = i + 1 < fields.size() ? fields[i + 1] : std::string();
    const std::uint32_t crc = crc32(data);
    std::string local;
    put(local, 0x04034b50, 4);
    put(local, 20, 2);  // version needed
    put(local, 0, 2);   // flags
    put(local, 0, 2);   // stored
    put(local, 0, 4);   // time and date
    put(local, crc, 4);
    put(local, data.size(), 4);
    put(local, data.size(), 4);
    put(local, name.size(), 2);
    put(local, 0, 2);
    put(central, 0x02014b50, 4);
    put(central, 20, 2);  // made by
    central += local.substr(4, 26);
    put(central, 0, 2);  // comment
    put(central, 0, 2);  // disk
    put(central, 0, 2);  // internal attributes
    put(central, 0, 4);  // external attributes
    put(central, out.size(), 4);
    central += name;
    out += local + name + data;
    ++count;
  }
  const std::uint64_t directoryAt = out.size();
  out += central;
  if ((flags & 1) != 0) {
    const std::uint64_t recordAt = out.size();
    put(out, 0x06064b50, 4);
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, count, 8);
    put(out, count, 8);
    put(out, central.size(), 8);
    put(out, directoryAt, 8);
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, recordAt, 8);
    put(out, 1, 4);
  }
  put(out, 0x06054b50, 4);
  put(out, 0, 4);
  put(out, std::min<std::uint64_t>(count, 0xFFFF), 2);
  put(out, std::min<std::uint64_t>(count, 0xFFFF), 2);
  put(out, central.size(), 4);
  put(out, directoryAt, 4);
  put(out, comment.size(), 2);
  return out + comment;
}

using Tree = std::map<std::string, std::string>;  // relative path -> kind + content

// Small enough that a bomb of a few hundred KiB ends quickly.
constexpr std::uint64_t kMaxOutput = 64u << 20;

Tree snapshot(const std::string& dir) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::string rel = it->path().lexically_relative(dir).string();
    if (it->is_symlink()) {
      tree[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[rel] = "dir";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      tree[rel] = "file:" + std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  if (ec) fwfuzz::fail("cannot list " + dir + ": " + ec.message());
  return tree;
}

std::string listing(const Tree& tree) {
  std::string out;
  for (const auto& [path, what] : tree) out += path + "=" + what.substr(0, 40) + "; ";
  return out;
}

std::string names(const std::string& dir) {
  std::string out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    out += entry.path().filename().string() + " ";
  return out;
}

// A streamed unpack's verdict, with paths relative to its destination.
struct Verdict {
  UnpackResult result;
  bool wholeFile = false;
  std::string text() const {
    return std::string(phaseName(result.phase)) + " " + result.cause + " [" + result.path + "]" +
           (wholeFile ? " (whole file)" : "");
  }
};

std::string belowRoot(const std::string& path, const std::string& root) {
  if (path == root) return "<root>";
  if (path.rfind(root + "/", 0) == 0) return "<root>" + path.substr(root.size());
  return path;
}

Verdict streamUnpack(const uint8_t* data, size_t size, const std::string& dest,
                     std::uint64_t sideBySide) {
  UnpackLimits limits;
  limits.maxOutput = kMaxOutput;
  ZipStreamUnpacker unpacker(dest, limits, sideBySide);
  // Pieces of a size that varies with the input, as a download's do.
  const size_t piece = 1 + size % 4093;
  Verdict v;
  for (size_t at = 0; at < size && v.result.ok(); at += piece)
    v.result = unpacker.feed(data + at, std::min(piece, size - at));
  if (v.result.ok()) v.result = unpacker.finish();
  v.wholeFile = unpacker.needsWholeFile();
  v.result.path = belowRoot(v.result.path, dest);
  return v;
}

struct World {
  World()
      : root(fwfuzz::processRoot()),
        work(root + "/work"),
        dest(work + "/dest"),
        inlined(work + "/inline"),
        beside(work + "/beside") {
    std::string canary = work + "/canary";
    fwfuzz::freshDirectory(canary + "/sub");
    std::ofstream(canary + "/keep.txt") << "canary\n";
    std::ofstream(canary + "/sub/a") << "a";
    std::error_code ec;
    fs::create_symlink("../dest", canary + "/to-dest", ec);
    canaryTree = snapshot(canary);
  }
  std::string root, work, dest, inlined, beside;
  Tree canaryTree;
};

void checkConfined(const World& world) {
  for (const auto& entry : fs::directory_iterator(world.work)) {
    const std::string n = entry.path().filename().string();
    fwfuzz::check(n == "canary" || n == "dest" || n == "inline" || n == "beside",
                  "work/ holds " + names(world.work));
  }
  Tree canary = snapshot(world.work + "/canary");
  if (canary != world.canaryTree) fwfuzz::fail("the canary changed: " + listing(canary));
  for (const auto& entry : fs::directory_iterator(world.root)) {
    const std::string n = entry.path().filename().string();
    fwfuzz::check(n == "input.zip" || n == "work", "root holds " + names(world.root));
  }
}

void compareStreamed(const Verdict& v, const std::string& name, const Tree& streamed,
                     const UnpackResult& whole, const Tree& wholeTree) {
  if (v.result.ok()) {
    fwfuzz::check(whole.ok(), name + " unpacked what the whole-file unpack refuses: " +
                                  whole.cause + ": " + whole.path);
    if (streamed != wholeTree)
      fwfuzz::fail(name + " extracted " + listing(streamed) + " the whole file " +
                   listing(wholeTree));
    return;
  }
  const bool archiveFailure = v.result.path == "<root>";
  if (!whole.ok() || v.wholeFile || !archiveFailure) return;
  for (const auto& [path, what] : streamed) {
    if (what.rfind("file:", 0) == 0 && wholeTree.count(path) == 0)
      fwfuzz::fail(name + " failed (" + v.text() + ") after extracting " + path +
                   ", which the whole-file unpack, succeeding, did not");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  if (inputSize > (1 << 18)) return -1;
  const bool valid = inputSize > 0 && input[0] == 0xFF;
  static std::string made;
  if (valid) made = validArchive(input + 1, inputSize - 1);
  const uint8_t* data = valid ? reinterpret_cast<const uint8_t*>(made.data()) : input;
  const size_t size = valid ? made.size() : inputSize;
  static World world;
  const std::string zip = world.root + "/input.zip";
  {
    std::ofstream out(zip, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) fwfuzz::fail("cannot write " + zip);
  }
  for (const std::string& dir : {world.dest, world.inlined, world.beside})
    fwfuzz::freshDirectory(dir);
  UnpackLimits limits;
  limits.maxOutput = kMaxOutput;
  const UnpackResult whole = ZipUnpacker::unpack(zip, world.dest, limits);
  const Verdict inlined = streamUnpack(data, size, world.inlined, ~std::uint64_t{0});
  const Verdict beside = streamUnpack(data, size, world.beside, 1);
  checkConfined(world);

  fwfuzz::check(
      inlined.text() == beside.text(),
      "the worker changes the verdict: " + beside.text() + ", without it " + inlined.text());
  const Tree wholeTree = snapshot(world.dest);
  compareStreamed(inlined, "the streamed unpack", snapshot(world.inlined), whole, wholeTree);
  compareStreamed(beside, "the streamed unpack with the worker", snapshot(world.beside), whole,
                  wholeTree);
  if (valid) {
    const bool refused =
        (whole.phase == UnpackResult::Phase::Format || whole.phase == UnpackResult::Phase::Read) &&
        whole.path == zip;
    fwfuzz::check(!refused, "refused a valid archive: " + whole.cause);
    fwfuzz::check(inlined.wholeFile || inlined.result.path != "<root>" ||
                      (inlined.result.phase != UnpackResult::Phase::Format &&
                       inlined.result.phase != UnpackResult::Phase::Read),
                  "the streamed unpack refused a valid archive: " + inlined.text());
  }
  return 0;
}
