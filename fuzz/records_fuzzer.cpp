// The records the installation writes and reads back: the failed updates,
// the runtime start failures, the digest cache, the handed-on manifest, the
// installed sizes and a download's validator.
//
// fuzz-sandbox: read-only-root
// The product moves records aside and removes and writes files by the names
// it reads back: this program runs only inside a sandbox whose root is
// read-only (scripts/fuzz does so), never on the machine itself.
//
// The first input byte picks the record (its value modulo 6) and how it is
// planted at the record's name (the value divided by 6, modulo 3: the bytes
// as a file, a link to an outside file holding them, or a folder holding
// them); the rest is the record's bytes. For the validator, a first byte of
// 128 or more makes the partial beside it a link to an outside file; for the
// installed sizes, it picks the rollout share (the value divided by 18
// even) or the channel record (odd) instead. Each input gets a fresh fake
// installation in the process's private root: root/install holds the data
// folder and the bundle with a runtime home; root/outside holds files no
// reader may touch, and links inside the data folder and the runtime home
// point at it. The reader runs, and then what the product does with what it
// read (the update pause, the recovery's use of the start failures, the
// digest lookup and save, the handover take, the size check and the record
// written again, the resume decision).
//
// Properties:
// - nothing outside root/install changes (a snapshot of root/outside before
//   and after: every entry's kind, permissions, size, content, link target);
// - every file service the product calls names a path inside root/install,
//   reached without a link among its folders (nor at its end, for a call
//   that follows one), and nothing is removed, renamed or created at one of
//   the installation's own folders;
// - a digest answered is the file's own; a partial that may be continued is
//   a plain file.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "config/ManifestHandover.h"
#include "download/DownloadPartial.h"
#include "entry/Channel.h"
#include "entry/DigestCache.h"
#include "files/File.h"
#include "files/LogFile.h"
#include "install/FailedUpdates.h"
#include "install/ItemChecks.h"
#include "install/RolloutShare.h"
#include "install/RuntimeStartFailures.h"
#include "osx/FileSystemWrapper.h"
#include "osx/ProcessMark.h"

namespace {

namespace stdfs = std::filesystem;

const std::string kManifestUrl = "http://127.0.0.1:9/launcher.json";
const std::string kPackageUrl = "http://127.0.0.1:9/package.zip";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& content) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) fwfuzz::fail("cannot write " + path);
}

// Every entry below dir, by relative name: kind, permissions, size and
// content or link target, as one text.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(dir, ec);
       !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    std::string path = it->path().string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " ";
    if (S_ISLNK(st.st_mode)) {
      what += "-> " + stdfs::read_symlink(path, ec).string();
    } else if (S_ISREG(st.st_mode)) {
      what += readAll(path);
    }
    entries[path.substr(dir.size())] = what;
  }
  return entries;
}

// path with "." and ".." components resolved by name, as the system would
// on the way to it were there no links.
std::string lexical(const std::string& path) {
  return stdfs::path(path).lexically_normal().string();
}

bool isLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file services the product calls, each path checked against the
// installation before it is passed on.
class Confined : public osx::FileSystemWrapper {
 public:
  Confined(const std::string& install, std::vector<std::string> roots)
      : FileSystemWrapper(osx::FileSystem::posix()), mInstall(install), mRoots(std::move(roots)) {}

  osx::FsHandle open(const std::string& path, unsigned flags, unsigned mode) override {
    bool changes = flags & (osx::kFsWrite | osx::kFsCreate | osx::kFsTruncate | osx::kFsAppend);
    check(path, !(flags & osx::kFsNoFollow), changes, "open");
    return target().open(path, flags, mode);
  }
  osx::FsStatus rename(const std::string& from, const std::string& to) override {
    check(from, false, true, "rename from");
    check(to, false, true, "rename to");
    return target().rename(from, to);
  }
  osx::FsStatus exchange(const std::string& a, const std::string& b) override {
    check(a, false, true, "exchange");
    check(b, false, true, "exchange");
    return target().exchange(a, b);
  }
  osx::FsStatus unlink(const std::string& path) override {
    check(path, false, true, "unlink");
    return target().unlink(path);
  }
  osx::FsStatus removeDirectory(const std::string& path) override {
    check(path, false, true, "removeDirectory");
    return target().removeDirectory(path);
  }
  osx::FsStatus makeDirectory(const std::string& path, unsigned mode) override {
    check(path, false, true, "makeDirectory");
    return target().makeDirectory(path, mode);
  }
  osx::FsInfo stat(const std::string& path) override {
    check(path, true, false, "stat");
    return target().stat(path);
  }
  osx::FsInfo linkStatus(const std::string& path) override {
    check(path, false, false, "linkStatus");
    return target().linkStatus(path);
  }
  osx::FsLink readLink(const std::string& path) override {
    check(path, false, false, "readLink");
    return target().readLink(path);
  }
  osx::FsStatus makeLink(const std::string& to, const std::string& path) override {
    check(path, false, true, "makeLink");
    return target().makeLink(to, path);
  }
  osx::FsStatus syncDirectory(const std::string& path) override {
    check(path, true, false, "syncDirectory");
    return target().syncDirectory(path);
  }
  osx::FsStatus setPermissions(const std::string& path, unsigned mode) override {
    check(path, true, true, "setPermissions");
    return target().setPermissions(path, mode);
  }
  osx::FsListing list(const std::string& path) override {
    check(path, true, false, "list");
    return target().list(path);
  }
  osx::FsStatus access(const std::string& path, int bits) override {
    check(path, true, false, "access");
    return target().access(path, bits);
  }
  osx::FsStatus changeDirectory(const std::string& path) override {
    check(path, true, false, "changeDirectory");
    return target().changeDirectory(path);
  }

 private:
  void check(const std::string& raw, bool followsEnd, bool changes, const char* op) const {
    std::string path = lexical(raw);
    if (path != mInstall && path.rfind(mInstall + "/", 0) != 0) {
      fwfuzz::fail(std::string(op) + " outside the installation: " + raw);
    }
    for (size_t slash = path.find('/', mInstall.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      if (isLink(path.substr(0, slash))) fwfuzz::fail(std::string(op) + " through a link: " + raw);
    }
    if (followsEnd && isLink(path)) fwfuzz::fail(std::string(op) + " follows a link: " + raw);
    if (!changes) return;
    if (path == mInstall) fwfuzz::fail(std::string(op) + " of the installation itself");
    for (const std::string& root : mRoots) {
      if (path == root) fwfuzz::fail(std::string(op) + " of an installation folder: " + raw);
    }
  }

  std::string mInstall;
  std::vector<std::string> mRoots;
};

struct Installation {
  explicit Installation(const std::string& root)
      : install(root + "/install"),
        outside(root + "/outside"),
        data(install + "/data"),
        bundle(install + "/Fernwatch.app"),
        runtimes(bundle + "/Contents/runtime/jre-x64"),
        home(runtimes + "/17") {
    fwfuzz::freshDirectory(install);
    fwfuzz::freshDirectory(outside);
    writeAll(outside + "/precious", "keep me");
    writeAll(outside + "/folder/inside", "keep me too");
    writeAll(home + "/lib/jli/libjli.dylib", "library");
    writeAll(home + "/lib/modules", "modules!");
    writeAll(data + "/launcher.jar", "abc");
    stdfs::create_directory_symlink(outside, data + "/link");
    stdfs::create_directory_symlink(outside + "/folder", home + "/lib/outlink");
    stdfs::create_symlink(outside + "/precious", home + "/lib/precious");
    if (itemchecks::recordSizes(home) != 0) fwfuzz::fail("cannot record the sizes");
  }

  std::vector<std::string> roots() const {
    return {data, bundle, bundle + "/Contents", bundle + "/Contents/runtime", runtimes, home};
  }

  std::string install, outside, data, bundle, runtimes, home;
};

// Puts the record's bytes at path: as a file, through a link to an outside
// file, or in a folder of that name.
void plant(const Installation& inst, const std::string& path, unsigned how,
           const std::string& bytes) {
  if (how == 0) {
    writeAll(path, bytes);
  } else if (how == 1) {
    writeAll(inst.outside + "/record", bytes);
    stdfs::create_symlink(inst.outside + "/record", path);
  } else {
    writeAll(path + "/record", bytes);
  }
}

void failedUpdates(const Installation& inst, LogFile& log) {
  FailedUpdates failures(inst.data, &log);
  std::string reason;
  failures.skipUpdate(kManifestUrl, 1000, reason);
  failures.recordFailure(kManifestUrl, "Unable to update", 1001);
  failures.skipUpdate(kManifestUrl, 1002, reason);
  failures.clear();
}

// As the start-up recovery and the start watch use the record.
void startFailures(const Installation& inst, LogFile& log) {
  itemchecks::recordedSizes(inst.home, "lib/jli/libjli.dylib", &log);
  int failed = runtimestart::failures(inst.data, inst.home, &log);
  if (failed < 0 || failed > runtimestart::kMaxCount) fwfuzz::fail("a count out of its range");
  int count = runtimestart::recordFailure(inst.data, inst.home, &log);
  if (count < 1 || count > runtimestart::kMaxCount) fwfuzz::fail("a new count out of its range");
  runtimestart::setFailures(inst.data, inst.home, failed);
  runtimestart::clear(inst.data, &log);
}

void digestCache(const Installation& inst, LogFile& log) {
  DigestCache digests(inst.data + "/digestcache.txt", nullptr, &log);
  for (const std::string& path : {inst.data + "/launcher.jar", inst.home + "/lib/modules"}) {
    File file(path);
    std::string digest = digests.digestOf(file);
    File again(path);
    if (digest != again.getSHA1()) fwfuzz::fail("a digest that is not the file's: " + path);
  }
  digests.save();
}

void handover(const Installation& inst, LogFile& log, bool markOurs) {
  std::string path = inst.data + "/handedManifest.txt";
  osx::setProcessMark(ManifestHandover::kMarkName, markOurs ? path : inst.outside + "/record");
  std::string body, signature;
  ManifestHandover::take(inst.data, kManifestUrl, body, signature, &log);
  osx::takeProcessMark(ManifestHandover::kMarkName);
}

void sizes(const Installation& inst, LogFile& log) {
  itemchecks::recordedSizes(inst.home, "lib/jli/libjli.dylib", &log);
  itemchecks::recordSizes(inst.home);
  itemchecks::recordedSizes(inst.home, "lib/jli/libjli.dylib", &log);
}

// As the planning and the launcher's --channel use them.
void rolloutShare(const Installation& inst, LogFile& log) {
  int share = install::rolloutShare(inst.data, &log);
  if (share < 0 || share > 99) fwfuzz::fail("a share out of its range");
  if (install::rolloutShare(inst.data, &log) != share) fwfuzz::fail("the share was not kept");
}

void channel(const Installation& inst, LogFile& log) {
  std::string name = entry::readChannel(inst.data, &log);
  if (!name.empty() && !entry::isChannelName(name)) fwfuzz::fail("a channel name out of its set");
  entry::chooseChannel(inst.data, "beta");
  if (entry::readChannel(inst.data, &log) != "beta") fwfuzz::fail("the channel was not kept");
  entry::chooseChannel(inst.data, entry::kDefaultChannel);
}

void validator(const Installation& inst) {
  download::DownloadPartial partial(inst.data + "/tmpLauncher.tmp", kPackageUrl);
  if (partial.prepare() > 0 &&
      stdfs::symlink_status(partial.path()).type() != stdfs::file_type::regular) {
    fwfuzz::fail("a partial to continue that is not a plain file");
  }
  partial.accept(200, {{"ETag", "\"e1\""}, {"Content-Length", "10"}}, 0);
  partial.prepare();
  partial.discard();
}

}  // namespace

// Refuses to run anywhere but in a sandbox whose root is read-only.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  struct statvfs rootFs {};
  if (statvfs("/", &rootFs) != 0 || !(rootFs.f_flag & ST_RDONLY)) {
    fwfuzz::fail("the root file system is writable: run this program in a sandbox (scripts/fuzz)");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 256 * 1024) return 0;
  const std::string root = fwfuzz::processRoot();
  Installation inst(root);
  unsigned kind = data[0] % 6;
  unsigned how = (data[0] / 6) % 3;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string records[] = {
      inst.data + "/update-failures",  inst.data + "/runtime-start-failures",
      inst.data + "/digestcache.txt",  inst.data + "/handedManifest.txt",
      inst.home + "/.installed-sizes", inst.data + "/tmpLauncher.tmp.validator"};
  const bool other = kind == 4 && data[0] >= 128;
  const bool share = other && data[0] / 18 % 2 == 0;
  const std::string record =
      other ? inst.data + (share ? "/rollout-share" : "/channel") : records[kind];
  stdfs::remove(record);
  plant(inst, record, how, bytes);
  if (kind == 5 && data[0] >= 128) {
    stdfs::create_symlink(inst.outside + "/precious", inst.data + "/tmpLauncher.tmp.partial");
  } else if (kind == 5) {
    writeAll(inst.data + "/tmpLauncher.tmp.partial", "12345");
  }
  const auto before = snapshot(inst.outside);
  {
    LogFile log(inst.data + "/log.txt", false, false);
    Confined confined(inst.install, inst.roots());
    osx::ScopedFileSystem scoped(confined);
    switch (kind) {
      case 0:
        failedUpdates(inst, log);
        break;
      case 1:
        startFailures(inst, log);
        break;
      case 2:
        digestCache(inst, log);
        break;
      case 3:
        handover(inst, log, data[0] / 18 % 2 == 0);
        break;
      case 4:
        if (share) {
          rolloutShare(inst, log);
        } else if (other) {
          channel(inst, log);
        } else {
          sizes(inst, log);
        }
        break;
      default:
        validator(inst);
        break;
    }
  }
  if (snapshot(inst.outside) != before) fwfuzz::fail("something outside the installation changed");
  return 0;
}
