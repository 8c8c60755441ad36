// The desktop entry bundle writes, read by the desktop's own tools: it
// passes desktop-file-validate, and gio launch (GLib's starter of desktop
// entries, as a menu starts it) runs the bundle's launcher where the player
// keeps the bundle, also in folders whose names need quoting.
#include "DesktopEntry.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A bundle whose launcher only notes that it ran, with its arguments.
void fakeBundle(const std::string& dir, const std::string& mark) {
  const std::string macos = dir + "/Fernwatch.app/Contents/MacOS";
  fs::create_directories(macos);
  fwtest::writeFile(macos + "/launcher", "#!/bin/sh\necho \"ran $#\" > '" + mark + "'\n");
  chmod((macos + "/launcher").c_str(), 0755);
}

bool appears(const std::string& path) {
  for (int i = 0; i < 250 && !fs::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return fs::exists(path);
}

TEST(DesktopEntryTest, TheDesktopsToolsAcceptTheEntryAndStartTheBundlesLauncher) {
  struct Row {
    const char* name;
    std::string installDir;  // below the test's folder; "" for $HOME/Applications
  } rows[] = {
      {"the player's Applications folder", ""},
      {"a plain folder", "/games"},
      {"a folder whose name needs quoting", "/my games/$HOME \"quoted\" `x` \\back 's"},
      {"a folder with a per cent sign", "/100% games/it's"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fwtest::TempDir tmp;
    const std::string home = tmp / "home";
    const std::string installDir = row.installDir.empty() ? "" : tmp.path() + row.installDir;
    fakeBundle(row.installDir.empty() ? home + "/Applications" : installDir, tmp / "ran");
    const std::string entry = tmp / DesktopEntry::kFileName;
    fwtest::writeFile(entry, DesktopEntry::text(installDir));

    auto valid = fwtest::run("/usr/bin/desktop-file-validate", {"desktop-file-validate", entry});
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "");
    const std::string text = fwtest::readFile(entry);
    for (const char* line :
         {"Name=Fernwatch\n", "Icon=fernwatch\n", "Categories=Game;\n", "Type=Application\n"})
      EXPECT_NE(text.find(line), std::string::npos) << line << text;

    fwtest::RunOptions options;
    options.env = {{"HOME", home}};
    auto launched = fwtest::run("/usr/bin/gio", {"gio", "launch", entry}, options);
    EXPECT_EQ(launched.exitCode, 0) << launched.err;
    ASSERT_TRUE(appears(tmp / "ran")) << text;
    EXPECT_EQ(fwtest::readFile(tmp / "ran"), "ran 0\n");
  }
}

}  // namespace
