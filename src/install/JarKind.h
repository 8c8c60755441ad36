#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/DownloadConsumer.h"
#include "install/Installer.h"
#include "install/Staging.h"

class LogFile;

namespace install {

// What the installation of a downloaded launcher jar needs: the downloaded
// LZMA file, the installed jar's path, what the release says of the
// unpacked jar (SHA-1 and SHA-256 in hex, "" for unknown; size, 0 for
// unknown) and what the download handed on (the jar it unpacked into the
// staging place while it arrived, if any). A value.
struct JarItem {
  std::string packed;
  std::string installedJar;
  std::string sha1;
  std::string sha256;
  std::uint64_t size = 0;
  std::optional<download::ConsumedBody> streamed;
};

// The launcher jar as an install kind, labelled "jar": stage takes the jar
// the download handed on when it proves itself (install/StreamedUnpack), or
// else unpacks the packed file into the staging place beside the installed
// jar, never writing more than the release's size of it; the packed file
// goes either way (kill points "jar-downloaded", "jar-unpacked"). check
// requires a jar that is not empty, of the size the package's header
// announces when it announces one and of the release's size and digests
// when it gives them. settle writes the lines of a failed installation
// ("Launcher not unpacked, ..." before the swap, "Launcher not moved into
// place, ..." at it). The log is borrowed; one installation, one thread.
class JarKind : public Kind {
 public:
  JarKind(JarItem item, LogFile& log);

  const char* label() const override { return "jar"; }
  InstallResult stage() override;
  InstallResult check() override;
  std::vector<SwapItem> swapItems() const override { return {mStaging.swapItem()}; }
  void settle(const InstallResult& result) override;
  void dispose() override { mStaging.discard(); }

 private:
  JarItem mItem;
  Staging mStaging;
  LogFile& mLog;
  std::uint64_t mAnnounced = 0;  // by the package's header; kUnknownSize when it says nothing
};

}  // namespace install
