// The ZIP unpacker over an arbitrary archive.
//
// Layout under the process's private root:
//   input.zip          the input
//   nativelog.txt      the unpacker's log
//   work/dest/         the destination, emptied before every input
//   work/canary/       files that must never change
// Property, after every input: work/ holds only dest and canary, the
// canary's tree is exactly as made (names, kinds, contents), and the root
// holds nothing but the three entries above. Whatever the entry names
// ("../x", "/abs", "a/../../b", long or odd bytes), nothing is written
// outside the destination.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "files/ZipUnpacker.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;  // relative path -> kind + content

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

std::string names(const std::string& dir) {
  std::string out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    out += entry.path().filename().string() + " ";
  return out;
}

struct World {
  World() : root(fwfuzz::processRoot()), work(root + "/work"), dest(work + "/dest") {
    std::string canary = work + "/canary";
    fwfuzz::freshDirectory(canary + "/sub");
    std::ofstream(canary + "/keep.txt") << "canary\n";
    std::ofstream(canary + "/sub/a") << "a";
    std::error_code ec;
    fs::create_symlink("../dest", canary + "/to-dest", ec);
    canaryTree = snapshot(canary);
  }
  std::string root, work, dest;
  Tree canaryTree;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return -1;
  static World world;
  const std::string zip = world.root + "/input.zip";
  {
    std::ofstream out(zip, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) fwfuzz::fail("cannot write " + zip);
  }
  fwfuzz::freshDirectory(world.dest);
  {
    LogFile log(world.root + "/nativelog.txt", false, false);
    ZipUnpacker::unpackFile(File(zip), File(world.dest), nullptr, log);
  }

  std::string inWork = names(world.work);
  fwfuzz::check(inWork == "canary dest " || inWork == "dest canary ", "work/ holds " + inWork);
  Tree canary = snapshot(world.work + "/canary");
  if (canary != world.canaryTree) {
    std::string listing;
    for (const auto& [path, what] : canary) listing += path + "=" + what.substr(0, 40) + "; ";
    fwfuzz::fail("the canary changed: " + listing);
  }
  std::string top = names(world.root);
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(world.root)) {
    std::string n = entry.path().filename().string();
    fwfuzz::check(n == "input.zip" || n == "nativelog.txt" || n == "work", "root holds " + top);
    ++count;
  }
  fwfuzz::check(count <= 3, "root holds " + top);
  return 0;
}
