#include "install/JarKind.h"

#include <ios>
#include <utility>

#include "files/File.h"
#include "files/LogFile.h"
#include "files/UnpackLimits.h"
#include "install/ItemChecks.h"
#include "install/ItemUnpack.h"
#include "install/StreamedUnpack.h"
#include "osx/FileSystemKillPoint.h"

namespace install {
namespace {

const std::uint64_t kUnknownSize = ~std::uint64_t{0};

// The unpacked size an LZMA file announces in its header (8 little-endian
// bytes after the 5 property bytes); kUnknownSize when it does not say or
// the header cannot be read.
std::uint64_t announcedSize(File file) {
  file.openFile(std::ios::in | std::ios::binary);
  unsigned char header[13];
  if (!file.stream().read(reinterpret_cast<char*>(header), sizeof header)) return kUnknownSize;
  std::uint64_t size = 0;
  for (int i = 12; i >= 5; --i) size = (size << 8) | header[i];
  return size;
}

}  // namespace

JarKind::JarKind(JarItem item, LogFile& log)
    : mItem(std::move(item)), mStaging(mItem.installedJar), mLog(log) {}

// The jar the download unpacked into the staging place while it arrived
// (after its digests matched), or else the downloaded file unpacked there
// now. The log lines are the same either way.
InstallResult JarKind::stage() {
  File packed(mItem.packed);
  osx::fileSystemKillPoint("jar-downloaded");
  mAnnounced = announcedSize(packed);
  InstallResult result = InstallResult::done();
  if (streamedunpack::adoptFile(mItem.streamed, packed.getPath(), mStaging.stagedPath())) {
    mLog << "Unpack " << packed.getPath() << std::endl;
    mLog << "Unpack successful" << std::endl;
  } else {
    UnpackLimits limits;
    if (mItem.size) limits.maxOutput = mItem.size;
    result = mStaging.prepare();
    if (result.ok())
      result = itemunpack::lzma(packed.getPath(), mStaging.stagedPath(), limits, mLog);
  }
  packed.remove();
  osx::fileSystemKillPoint("jar-unpacked");
  return result;
}

InstallResult JarKind::check() {
  std::int64_t size = mAnnounced == kUnknownSize ? -1 : static_cast<std::int64_t>(mAnnounced);
  if (mItem.size) size = static_cast<std::int64_t>(mItem.size);
  return itemchecks::jar(mStaging.stagedPath(), size, mItem.sha1, mItem.sha256);
}

void JarKind::settle(const InstallResult& result) {
  if (result.ok()) return;
  mLog << (result.step == Step::Swap
               ? "Launcher not moved into place, keeping the installed launcher"
               : "Launcher not unpacked, keeping the installed launcher")
       << std::endl;
  mLog << "Launcher installation stopped at " << result.describe() << std::endl;
}

}  // namespace install
