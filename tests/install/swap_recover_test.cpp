// The start-up recovery acts only on journals that describe this
// installation: a hostile or foreign journal is refused, kept aside, and
// nothing anywhere changes. Every path these journals name is inside the
// test's own temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "InstallFixtures.h"
#include "install/InstallPaths.h"
#include "install/Swap.h"

namespace fwtest {
namespace {

// Every entry below root, links not followed: its kind and content (a
// link's target). The journal, its rejected copy and the log are left out.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Two equal maps mean that no entry came, went, changed its kind or changed its content. Times
  // and inode numbers are not compared.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    // A refusal renames the journal and writes to the log, so these would differ even when it did
    // nothing else.
    if (rel.find("install-journal") != std::string::npos || rel == "log.txt") continue;
    fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) {
      out[rel] = "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      out[rel] = "folder";
    } else {
      out[rel] = "file " + readFile(it->path().string());
    }
  }
  return out;
}

// The identity a journal records for an item. lstat describes a link itself and not its target; 0
// stands for a path that cannot be read.
std::uint64_t inode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::uint64_t device(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// A bundle with its runtime folder, a data folder with an installed jar and
// a new one staged beside it, and, in the same temporary folder, files of
// the user's outside the installation (with files planted beside them at
// staging names) and a link to them in the data folder. The journals that
// name paths use the first format where they can, which the previous
// version read as well.
struct Installation {
  // The members below are built in this order, each from the ones before it, so they cannot be
  // reordered freely.
  TempDir dir;
  std::string bundle = dir / "Fernwatch.app";
  std::string runtimes = bundle + "/Contents/runtime/jre-x64";
  std::string data = dir / "data";
  std::string jar = data + "/launcher.jar";
  std::string staged = data + "/.fernwatch-staging/launcher.jar.new";
  std::string aside = data + "/.fernwatch-staging/launcher.jar.old";
  std::string journal = installpaths::journal(data);
  // The runtime folder is a root of its own although it lies inside the bundle, which is what lets
  // the cases below name it, or the folder that holds it, as an item.
  InstallRoots roots{{bundle, data, runtimes}};
  LogFile log{dir / "log.txt", false, false};

  Installation() {
    writeTree(bundle + "/Contents", {{"MacOS/launcher", "launcher"}});
    writeTree(runtimes + "/v1", {{"lib/jli/libjli.dylib", "library"}});
    writeFile(jar, "old jar");
    writeFile(staged, "new jar");
    writeTree(dir / "outside", {{"precious/file", "keep"}, {"precious.txt", "keep too"}});
    // The planted files give the journals that point outside a staged item that exists and an
    // inode that is right, so such a journal can be refused only for where it points.
    writeFile(dir / "outside/.fernwatch-staging/precious.txt.new", "planted");
    writeFile(dir / "outside/precious/.fernwatch-staging/file.new", "planted");
    fs::create_directory_symlink(dir / "outside/precious", data + "/link");
  }
  // The last three fields of an item line: new inode, old inode, and the device, taken from the
  // new item. Both paths have to exist when this is called, or a 0 is written in place of an
  // identity.
  std::string ids(const std::string& newPath, const std::string& oldPath) const {
    return std::to_string(inode(newPath)) + "\t" + std::to_string(inode(oldPath)) + "\t" +
           std::to_string(device(newPath));
  }
  // An item line of the current format.
  std::string item(const std::string& finalPath, const std::string& stagedPath,
                   const std::string& asidePath, const std::string& identities) const {
    return "item\t" + finalPath + "\t" + stagedPath + "\t" + asidePath + "\t" + identities + "\n";
  }
  // A journal of the first format (the previous version's) of one item.
  std::string first(const std::string& finalPath, const std::string& stagedPath,
                    const std::string& asidePath, const std::string& newPath) const {
    // This format has a single identity, the new item's inode, and neither the old item's nor the
    // device.
    return "fernwatch-swap 1\nstep 0\nitem\t" + finalPath + "\t" + stagedPath + "\t" + asidePath +
           "\t" + std::to_string(inode(newPath)) + "\n";
  }
  // The jar's item as the jar install writes it.
  std::string jarItem() const { return item(jar, staged, aside, ids(staged, jar)); }
  // A journal of the third form replacing the bundle's Contents file by file
  // (staged beside it), in state, with one first name.
  std::string contentsByFiles(const std::string& state, const std::string& first) const {
    std::string contents = bundle + "/Contents";
    std::string newContents = bundle + "/.fernwatch-staging/Contents.new";
    // Has to come before ids below, which reads the inode of the folder made here.
    writeFile(newContents + "/MacOS/launcher", "new launcher");
    return "fernwatch-swap 3\nstep 0\nfiles\t" + contents + "\t" + newContents + "\t" + bundle +
           "/.fernwatch-staging/Contents.old\t" + ids(newContents, contents) + "\t" + state +
           "\nfirst\t" + first + "\n";
  }
};

const std::string kHeader = "fernwatch-swap 2\nstep 0\n";

// Each case writes one journal into a fresh installation, runs the recovery, and checks four
// things: the tree is unchanged, no journal is pending, the rejected copy holds the same bytes,
// and the log gives the expected reason.
TEST(SwapRecover, HostileJournalsAreRefusedKeptAsideAndChangeNothing) {
  struct Case {
    const char* name;
    // A function and not a text, because the paths and inode numbers are known only once the
    // case's Installation exists.
    std::function<std::string(const Installation&)> journal;
    const char* why;  // a piece of the logged reason
  };
  const Case cases[] = {
      {"an outside file",
       [](const Installation& i) {
         // Names, staging folder and identity are all in order here; only the place is wrong.
         std::string o = i.dir / "outside";
         return i.first(o + "/precious.txt", o + "/.fernwatch-staging/precious.txt.new",
                        o + "/.fernwatch-staging/precious.txt.old",
                        o + "/.fernwatch-staging/precious.txt.new");
       },
       "outside the installation"},
      {"a file through a link in the data folder",
       [](const Installation& i) {
         // By its text this path lies in the data folder, but the link leads to outside/precious.
         // A comparison of path prefixes alone would let it pass.
         std::string l = i.data + "/link";
         return i.first(l + "/file", l + "/.fernwatch-staging/file.new",
                        l + "/.fernwatch-staging/file.old", l + "/.fernwatch-staging/file.new");
       },
       "through the link"},
      {"the data folder itself",
       [](const Installation& i) {
         // The final place is a root itself and not something below one; moving it would take the
         // whole data folder away.
         std::string s = i.dir / ".fernwatch-staging";
         return i.first(i.data, s + "/data.new", s + "/data.old", i.staged);
       },
       "own folders"},
      {"the runtime folder as the staged item",
       [](const Installation& i) {
         // Here the root stands in the staged field, so the rule has to hold for each path of an
         // item and not just for its final place.
         return i.first(i.runtimes + "/v1", i.runtimes, i.runtimes + "/v1.old", i.staged);
       },
       "own folders"},
      {"a NUL in a path",
       [](const Installation& i) {
         // The length 3 keeps the NUL in the string. A system call given this path would stop at
         // the NUL and see the data folder.
         std::string nul = i.data + std::string("\0/x", 3);
         return i.first(i.jar, nul, i.aside, i.staged);
       },
       "control character"},
      {"a \"..\" component",
       [](const Installation& i) {
         // Begins with the data folder's own path and still leads out of it.
         std::string up = i.data + "/../outside";
         return i.first(up + "/precious.txt", up + "/.fernwatch-staging/precious.txt.new",
                        up + "/.fernwatch-staging/precious.txt.old",
                        up + "/.fernwatch-staging/precious.txt.new");
       },
       "\"..\" component"},
      {"a relative path",
       [](const Installation& i) {
         return i.first("data/launcher.jar", i.staged, i.aside, i.staged);
       },
       "relative"},
      {"another new item's identity",
       [](const Installation& i) {
         // The new inode is off by 7, while the old inode and the device are right, so the staged
         // file is there but is not the one recorded.
         return kHeader +
                i.item(i.jar, i.staged, i.aside,
                       std::to_string(inode(i.staged) + 7) + "\t" + std::to_string(inode(i.jar)) +
                           "\t" + std::to_string(device(i.staged)));
       },
       "not the item the journal recorded"},
      {"another old item's identity",
       [](const Installation& i) {
         // The reverse of the case before: the new item is right and the installed one is off by
         // 7.
         return kHeader +
                i.item(i.jar, i.staged, i.aside,
                       std::to_string(inode(i.staged)) + "\t" + std::to_string(inode(i.jar) + 7) +
                           "\t" + std::to_string(device(i.staged)));
       },
       "not the item the journal recorded"},
      {"staged beside, not in the staging folder",
       [](const Installation& i) {
         // The path is inside the data folder, next to the jar, so the rule on roots lets it
         // through and the rule on names has to catch it.
         return i.first(i.jar, i.data + "/launcher.jar.new", i.aside, i.staged);
       },
       "staging names"},
      {"the removal of the folder that holds the runtime folder",
       [](const Installation& i) {
         // An empty staged path and a new identity of 0 make this a removal. The old inode and the
         // device are right, but Contents holds the runtime folder, which would go with it.
         std::string contents = i.bundle + "/Contents";
         return kHeader + i.item(contents, "", i.bundle + "/.fernwatch-staging/Contents.old",
                                 "0\t" + std::to_string(inode(contents)) + "\t" +
                                     std::to_string(device(contents)));
       },
       "holds"},
      {"the same item twice",
       [](const Installation& i) {
         // Either line alone would be a good journal, as the test of both formats shows; only the
         // repetition is wrong.
         return "fernwatch-swap 2\nstep 0\n" + i.jarItem() + i.jarItem();
       },
       "twice"},
      {"garbage",
       [](const Installation&) {
         // The literal is in two pieces because E is a hex digit and would otherwise be read into
         // the escape before it. The length 9 keeps the NUL and the line end, so the missing line
         // end of the next case is not what fails here.
         return std::string(
             "\x7f"
             "ELF\x02\x01\x01\0\n",
             9);
       },
       "not an install journal"},
      {"an empty file", [](const Installation&) { return std::string(); }, "line end"},
      {"cut short",
       [](const Installation& i) {
         // The five characters cut off include the line end. What remains can still read as a
         // shorter number, so the missing line end is the sign that the journal is not whole.
         std::string whole = kHeader + i.jarItem();
         return whole.substr(0, whole.size() - 5);
       },
       "line end"},
      {"a huge step",
       [](const Installation& i) {
         // The number has 23 digits, more than the 20 of the largest 64-bit value, and must be
         // refused and not wrapped or clamped.
         return "fernwatch-swap 2\nstep 99999999999999999999999\n" + i.jarItem();
       },
       "step line"},
      {"more steps than items",
       [](const Installation& i) { return "fernwatch-swap 2\nstep 2\n" + i.jarItem(); },
       "step line"},
      {"a first-format item in a current journal",
       [](const Installation& i) {
         // The header promises the current format, but the line stops after the new item's inode.
         // The version decides which form an item has; the number of fields does not.
         return kHeader + "item\t" + i.jar + "\t" + i.staged + "\t" + i.aside + "\t" +
                std::to_string(inode(i.staged)) + "\n";
       },
       "another form"},
      {"a first name that leaves the folder",
       [](const Installation& i) {
         // From the bundle's Contents the first ".." leads to the bundle and the second to the
         // temporary folder, so the name would reach the user's outside/precious.txt.
         return i.contentsByFiles("placing", "../../outside/precious.txt");
       },
       "clean relative name"},
      {"a first name that is absolute",
       [](const Installation& i) { return i.contentsByFiles("placing", "/etc/passwd"); },
       "clean relative name"},
      {"an item replaced file by file in another state",
       [](const Installation& i) { return i.contentsByFiles("done", "MacOS/launcher"); },
       "state of another form"},
      {"a first name in a journal of the second form",
       [](const Installation& i) { return kHeader + i.jarItem() + "first\tMacOS/launcher\n"; },
       "first name without its item"},
      {"an item replaced file by file in a journal of the second form",
       [](const Installation& i) {
         // Cuts the header off a good journal of the third form and puts the second form's in its
         // place, so the item line is right and only the version is not.
         std::string third = i.contentsByFiles("placing", "MacOS/launcher");
         return kHeader + third.substr(third.find("files\t"));
       },
       "another form"},
      {"an item replaced file by file whose installed folder is another",
       [](const Installation& i) {
         // Built by hand because contentsByFiles writes the true identities. The old inode is off
         // by 7, and the state is pruned, so the later state does not get round the check.
         std::string contents = i.bundle + "/Contents";
         std::string staged = i.bundle + "/.fernwatch-staging/Contents.new";
         writeFile(staged + "/MacOS/launcher", "new launcher");
         return "fernwatch-swap 3\nstep 0\nfiles\t" + contents + "\t" + staged + "\t" + i.bundle +
                "/.fernwatch-staging/Contents.old\t" + std::to_string(inode(staged)) + "\t" +
                std::to_string(inode(contents) + 7) + "\t" + std::to_string(device(contents)) +
                "\tpruned\n";
       },
       "not the item the journal recorded"},
      {"an item replaced file by file outside the installation",
       [](const Installation& i) {
         std::string o = i.dir / "outside";
         // Both folders exist and their identities are right, so only the place can be the reason.
         // The file is made while the journal's text is built, before the snapshot.
         writeFile(o + "/.fernwatch-staging/precious.new/file", "planted");
         return "fernwatch-swap 3\nstep 0\nfiles\t" + o + "/precious\t" + o +
                "/.fernwatch-staging/precious.new\t" + o + "/.fernwatch-staging/precious.old\t" +
                i.ids(o + "/.fernwatch-staging/precious.new", o + "/precious") + "\tplacing\n";
       },
       "outside the installation"},
      {"an identity with a sign",
       [](const Installation& i) {
         // Number functions such as strtoull accept a leading sign, so a reader that leaned on one
         // would take this for the right inode.
         return kHeader +
                i.item(i.jar, i.staged, i.aside, "+" + std::to_string(inode(i.staged)) + "\t0\t0");
       },
       "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation i;
    // Has to come before the snapshot, since some of the cases write their staged files while they
    // build the text.
    const std::string text = c.journal(i);
    writeFile(i.journal, text);
    // An older rejected journal is in the way, and the check below expects the new one in its
    // place.
    writeFile(i.journal + ".rejected", "an older rejected journal");
    const auto before = snapshot(i.dir.path());

    EXPECT_FALSE(Swap::recover(i.journal, i.roots, i.log));

    EXPECT_EQ(snapshot(i.dir.path()), before);
    // With the journal still in its place, the next start would meet it and refuse it again.
    EXPECT_FALSE(Swap::pending(i.journal));
    EXPECT_EQ(readFile(i.journal + ".rejected"), text);
    std::string logged = readFile(i.dir / "log.txt");
    EXPECT_NE(logged.find("Refusing the install journal"), std::string::npos) << logged;
    // Ties each journal to the rule it was made to break; without this a case could pass because
    // it was refused for something else.
    EXPECT_NE(logged.find(c.why), std::string::npos) << logged;
    EXPECT_NE(logged.find("kept as install-journal.rejected"), std::string::npos) << logged;
  }
}

// The jar swap a kill interrupted before its first step, or after the
// installed jar was set aside, is finished from a journal of either format.
TEST(SwapRecover, JournalsOfBothFormatsAreFinishedAtEachStep) {
  struct Case {
    const char* name;
    int version;
    bool setAside;
  };
  const Case cases[] = {{"first format, not begun", 1, false},
                        {"first format, old jar set aside", 1, true},
                        {"current format, not begun", 2, false},
                        {"current format, old jar set aside", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation i;
    // Built before the jar is set aside, because jarItem reads the inode at the installed path,
    // which would be 0 after the rename.
    std::string text = c.version == 1
                           ? "fernwatch-swap 1\nstep 0\nitem\t" + i.jar + "\t" + i.staged + "\t" +
                                 i.aside + "\t" + std::to_string(inode(i.staged)) + "\n"
                           : kHeader + i.jarItem();
    writeFile(i.journal, text);
    // The rename keeps the inode, so the recorded old identity now fits the file at the aside
    // path. The journal still says step 0, so the recovery has to see from the disk that this move
    // was made.
    if (c.setAside) fs::rename(i.jar, i.aside);

    EXPECT_TRUE(Swap::recover(i.journal, i.roots, i.log));

    // The swap is finished forward and not undone, even when its first step had not begun.
    EXPECT_EQ(readFile(i.jar), "new jar");
    EXPECT_FALSE(fs::exists(i.staged));
    EXPECT_FALSE(fs::exists(i.aside));
    EXPECT_FALSE(fs::exists(i.journal));
    // A journal that was carried out is removed and not kept as a rejected one.
    EXPECT_FALSE(fs::exists(i.journal + ".rejected"));
    EXPECT_EQ(readFile(i.dir / "outside/precious/file"), "keep");
  }
}

}  // namespace
}  // namespace fwtest
