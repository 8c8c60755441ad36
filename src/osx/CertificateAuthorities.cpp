#include "osx/CertificateAuthorities.h"

#include "osx/FileSystem.h"

// The bytes of FERNWATCH_EXTRA_CA_FILE, or none (CertificateAuthoritiesData.cpp
// generated in the build folder).
extern const char kFernwatchExtraAuthorities[];
extern const unsigned long kFernwatchExtraAuthoritiesSize;

namespace osx {

namespace {

// The whole content of path; false when it cannot be opened or read.
bool readWhole(const std::string& path, std::string& content) {
  FileSystem& fs = FileSystem::current();
  FsHandle handle = fs.open(path, kFsRead, 0);
  if (!handle.ok()) return false;
  content.clear();
  char buffer[16384];
  bool ok = true;
  for (;;) {
    FsSize got = fs.read(handle.fd, buffer, sizeof buffer);
    if (!got.ok()) {
      ok = false;
      break;
    }
    if (got.size == 0) break;
    content.append(buffer, got.size);
  }
  fs.close(handle.fd);
  return ok;
}

// Appends pem to bundle on a line of its own.
void appendPem(std::string& bundle, const std::string& pem) {
  if (pem.empty()) return;
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  bundle += pem;
  if (bundle.back() != '\n') bundle += '\n';
}

}  // namespace

const std::string& CertificateAuthorities::compiledIn() {
  static const std::string pem(kFernwatchExtraAuthorities, kFernwatchExtraAuthoritiesSize);
  return pem;
}

CertificateAuthorities::Bundle CertificateAuthorities::combined(const std::string& systemBundle,
                                                                const std::string& caCertFile) {
  Bundle bundle;
  if (compiledIn().empty() && caCertFile.empty()) return bundle;
  bundle.needed = true;
  std::string part;
  if (!systemBundle.empty() && readWhole(systemBundle, part)) appendPem(bundle.pem, part);
  appendPem(bundle.pem, compiledIn());
  if (!caCertFile.empty()) {
    if (readWhole(caCertFile, part))
      appendPem(bundle.pem, part);
    else
      bundle.unreadable = true;
  }
  return bundle;
}

}  // namespace osx
