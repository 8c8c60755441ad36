#include "osx/CertificateAuthorities.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "FaultInjectingFileSystem.h"
#include "Subprocess.h"
#include "TempDir.h"

namespace {

using osx::CertificateAuthorities;

const std::string kSystem = "-----BEGIN CERTIFICATE-----\nsystem\n-----END CERTIFICATE-----";
const std::string kStaging = "-----BEGIN CERTIFICATE-----\nstaging\n-----END CERTIFICATE-----\n";

// The bundle a transfer hands libcurl: the system's file, then the
// request's, each on lines of their own; nothing when there is no extra
// (this test build compiles none in).
TEST(CertificateAuthorities, TheRequestsFileIsAddedToTheSystemsBundle) {
  ASSERT_EQ(CertificateAuthorities::compiledIn(), "");
  fwtest::TempDir dir;
  fwtest::writeFile(dir / "system.crt", kSystem);
  fwtest::writeFile(dir / "staging.pem", kStaging);
  struct Row {
    const char* what;
    std::string system, caFile;
    bool needed, unreadable;
    std::string pem;
  };
  const Row rows[] = {
      {"no extra", dir / "system.crt", "", false, false, ""},
      {"a CA file", dir / "system.crt", dir / "staging.pem", true, false,
       kSystem + "\n" + kStaging},
      {"no system bundle", dir / "missing.crt", dir / "staging.pem", true, false, kStaging},
      {"an unreadable CA file", dir / "system.crt", dir / "missing.pem", true, true,
       kSystem + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CertificateAuthorities::Bundle bundle =
        CertificateAuthorities::combined(row.system, row.caFile);
    EXPECT_EQ(bundle.needed, row.needed);
    EXPECT_EQ(bundle.unreadable, row.unreadable);
    EXPECT_EQ(bundle.pem, row.pem);
  }
}

// A CA file whose reading fails half-way is not handed on in part.
TEST(CertificateAuthorities, AFailedReadCountsAsUnreadable) {
  fwtest::TempDir dir;
  fwtest::writeFile(dir / "staging.pem", kStaging);
  FaultInjectingFileSystem faults;
  osx::ScopedFileSystem scope(faults);
  faults.failNth(osx::FsOp::Read, 1, EIO);
  CertificateAuthorities::Bundle bundle =
      CertificateAuthorities::combined(dir / "none.crt", dir / "staging.pem");
  EXPECT_TRUE(bundle.unreadable);
  EXPECT_EQ(bundle.pem, "");
}

// A staging CA is refused for a Release build, and must be a PEM file:
// the configuration stops with the reason before anything is built.
TEST(CertificateAuthorities, TheBuildRefusesAStagingCaForARelease) {
  fwtest::TempDir dir;
  fwtest::writeFile(dir / "staging.pem", kStaging);
  fwtest::writeFile(dir / "not-pem.txt", "hello\n");
  struct Row {
    std::string buildType, caFile, says;
  };
  const Row rows[] = {
      {"Release", dir / "staging.pem", "FERNWATCH_EXTRA_CA_FILE is for staging builds only"},
      {"RelWithDebInfo", dir / "missing.pem", "FERNWATCH_EXTRA_CA_FILE: no such file"},
      {"Debug", dir / "not-pem.txt", "FERNWATCH_EXTRA_CA_FILE: no PEM certificate"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.buildType + " " + row.caFile);
    fwtest::TempDir build;
    auto result = fwtest::run(FERNWATCH_CMAKE, {"cmake", "-S", fwtest::sourceDir(), "-B",
                                                build.path(), "-DCMAKE_BUILD_TYPE=" + row.buildType,
                                                "-DFERNWATCH_EXTRA_CA_FILE=" + row.caFile,
                                                "-DFERNWATCH_ALLOW_UNSIGNED=ON"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE((result.out + result.err).find(row.says), std::string::npos)
        << result.out << result.err;
  }
}

}  // namespace
