// The top CMakeLists.txt, configured as a publisher would: a Release build
// checks signatures unless told otherwise on purpose, and what the build's
// runtime report will say is decided there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// One run of CMake's configure step: the options added to it, whether it must succeed, and what
// the generated source must then return.
struct ConfigureCase {
  const char* name;
  std::vector<std::string> options;
  bool configures;
  const char* unsignedOnPurpose;  // the generated list's answer; "" when not configured
};

// A key wins over the permission to go unsigned: with both given, the answer is "false". A
// development build without keys configures too, but also answers "false", because nobody asked
// for it on purpose. A key list of one blank counts as no key.
TEST(ReleaseConfigureTest, AReleaseBuildWithoutKeysStopsUnlessAllowed) {
  const std::string testKey = "RWS4Hzk4I6mXo6lwLI49G5P7KVS28LmSsp8zEIm0meCpnbKOd/w2Apr3";
  const std::vector<ConfigureCase> cases{
      {"release_without_keys", {"-DCMAKE_BUILD_TYPE=Release"}, false, ""},
      {"release_with_blank_keys",
       {"-DCMAKE_BUILD_TYPE=Release", "-DFERNWATCH_TRUSTED_KEYS= "},
       false,
       ""},
      {"min_size_release_without_keys", {"-DCMAKE_BUILD_TYPE=MinSizeRel"}, false, ""},
      {"release_unsigned_on_purpose",
       {"-DCMAKE_BUILD_TYPE=Release", "-DFERNWATCH_ALLOW_UNSIGNED=ON"},
       true,
       "true"},
      {"release_with_a_key",
       {"-DCMAKE_BUILD_TYPE=Release", "-DFERNWATCH_TRUSTED_KEYS=" + testKey},
       true,
       "false"},
      {"key_and_allowed_checks_the_key",
       {"-DCMAKE_BUILD_TYPE=Release", "-DFERNWATCH_TRUSTED_KEYS=" + testKey,
        "-DFERNWATCH_ALLOW_UNSIGNED=ON"},
       true,
       "false"},
      {"development_build_without_keys", {"-DCMAKE_BUILD_TYPE=RelWithDebInfo"}, true, "false"},
  };
  for (const ConfigureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new build folder for each case, since CMake's cache would carry one case's options into
    // the next.
    fwtest::TempDir tmp;
    // The first element is the program's own name, argv[0]; the real path is given to run()
    // separately.
    std::vector<std::string> args{"cmake", "-S", FERNWATCH_SOURCE_DIR, "-B", tmp / "build"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    fwtest::RunResult result = fwtest::run(FERNWATCH_CMAKE, args);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode == 0, c.configures) << result.out << result.err;
    const std::string list = tmp / "build/src/fernwatch_keys/TrustedKeysList.cpp";
    if (!c.configures) {
      EXPECT_NE(result.err.find("build needs FERNWATCH_TRUSTED_KEYS"), std::string::npos)
          << result.err;
      // The error must offer both ways out, the keys and the deliberate exception.
      EXPECT_NE(result.err.find("-DFERNWATCH_ALLOW_UNSIGNED=ON"), std::string::npos) << result.err;
      // A refused configuration must stop before the key list is written.
      EXPECT_FALSE(fs::exists(list));
      continue;
    }
    const std::string generated = fwtest::readFile(list);
    // Searches for the function with its return value, so a stray "true" elsewhere in the file
    // cannot satisfy the check.
    EXPECT_NE(generated.find(std::string("compiledUnsignedOnPurpose() { return ") +
                             c.unsignedOnPurpose + "; }"),
              std::string::npos)
        << generated;
  }
}

}  // namespace
