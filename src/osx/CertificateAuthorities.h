#pragma once

#include <string>

namespace osx {

// The certificate authorities a TLS transfer trusts beyond the system's
// store: the PEM text compiled into this build (a staging launcher built
// with FERNWATCH_EXTRA_CA_FILE; "" in every other build, and CMake refuses
// it for a Release build) and a request's own CA file (URLRequest's
// caCertFile). They are added to the system's store, never put in its
// place: libcurl's CA file option replaces the bundle it was built with,
// so a transfer with extras hands libcurl one bundle in memory, the
// system's file followed by the extras; the system's CA folder stays as
// libcurl's default.
//
// Stateless functions; any thread. Files are read through
// FileSystem::current().
class CertificateAuthorities {
 public:
  CertificateAuthorities() = delete;

  // The PEM text compiled in; "" when none.
  static const std::string& compiledIn();

  // What a transfer hands libcurl. needed is false when there are no
  // extras (the system's store as libcurl knows it). Otherwise pem is the
  // content of systemBundle (left out when it cannot be read: the system's
  // CA folder still counts), then compiledIn(), then the content of
  // caCertFile. When caCertFile is given but cannot be read, unreadable is
  // set and pem holds no part of it: the transfer then names the file to
  // libcurl, which fails it as a CA file it cannot use.
  struct Bundle {
    bool needed = false;
    bool unreadable = false;
    std::string pem;
  };
  static Bundle combined(const std::string& systemBundle, const std::string& caCertFile);

  // The bundle libcurl trusts when it is told nothing, on Debian.
  static constexpr const char* kDebianBundle = "/etc/ssl/certs/ca-certificates.crt";
};

}  // namespace osx
