// The release channel: the launcher's --channel option, the data folder's
// record it writes, and the manifest address it makes.
#include "entry/Channel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HostileRecord.h"
#include "TempDir.h"
#include "entry/CommandLine.h"
#include "files/LogFile.h"

namespace fwtest {
namespace {

using commandline::Verdict;

// Good names are taken and kept; bad ones are usage errors that leave the
// record as it was.
TEST(Channel, TheOptionTakesSafeNamesOnlyAndTheRecordKeepsThem) {
  // The first of args stands for the program, so the option is args[1] and the name args[2], which
  // the loop takes out again for chooseChannel. An empty problem is found in every text, so the
  // accepted rows compare only the action here.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Verdict::Action action;
    std::string problem;  // found in the verdict's problem
  };
  // The longest name still taken: 32 characters pass, and the row that adds one more "a" must be
  // refused.
  const std::string longest(32, 'a');
  const Row rows[] = {
      {"beta", {"launcher", "--channel", "beta"}, Verdict::Channel, ""},
      {"digits and dashes", {"launcher", "--channel", "rc-2027-02"}, Verdict::Channel, ""},
      {"32 characters", {"launcher", "--channel", longest}, Verdict::Channel, ""},
      {"default", {"launcher", "--channel", "default"}, Verdict::Channel, ""},
      {"no name", {"launcher", "--channel"}, Verdict::Usage, "needs a value"},
      {"empty", {"launcher", "--channel", ""}, Verdict::Usage, "\"\" is no channel name"},
      {"33 characters",
       {"launcher", "--channel", longest + "a"},
       Verdict::Usage,
       "is no channel name"},
      {"capitals", {"launcher", "--channel", "Beta"}, Verdict::Usage, "\"Beta\" is no channel"},
      {"a path", {"launcher", "--channel", "../beta"}, Verdict::Usage, "is no channel name"},
      {"a slash", {"launcher", "--channel", "a/b"}, Verdict::Usage, "is no channel name"},
      {"a space", {"launcher", "--channel", "be ta"}, Verdict::Usage, "is no channel name"},
      {"a dot", {"launcher", "--channel", "."}, Verdict::Usage, "is no channel name"},
      {"an underscore", {"launcher", "--channel", "be_ta"}, Verdict::Usage, "is no channel name"},
      {"more after it",
       {"launcher", "--channel", "beta", "x"},
       Verdict::Usage,
       "unexpected argument \"x\""},
  };
  // Each row is judged twice, by readLauncher on the whole command line and by chooseChannel on
  // the bare name, so the two must agree on what a good name is.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Verdict verdict = commandline::readLauncher(row.args);
    EXPECT_EQ(verdict.action, row.action);
    EXPECT_NE(verdict.problem.find(row.problem), std::string::npos) << verdict.problem;
    TempDir dir;
    // An older choice is there first, so that a replaced, a removed and an untouched record can be
    // told apart.
    writeFile(dir / "channel", "alpha\n");
    const std::string name = row.args.size() > 2 ? row.args[2] : "";
    const std::string problem = entry::chooseChannel(dir.path(), name);
    // Choosing "default" is stored as the absence of a record: the file with "alpha" goes, and
    // readChannel answers with an empty name.
    if (row.action == Verdict::Channel && name == "default") {
      EXPECT_EQ(problem, "");
      EXPECT_FALSE(std::filesystem::exists(dir / "channel"));
      EXPECT_EQ(entry::readChannel(dir.path(), nullptr), "");
    } else if (row.action == Verdict::Channel) {
      EXPECT_EQ(problem, "");
      // The record is the name and one line end, "beta" becoming "beta\n"; readChannel gives it
      // back without the line end.
      EXPECT_EQ(readFile(dir / "channel"), name + "\n");
      EXPECT_EQ(entry::readChannel(dir.path(), nullptr), name);
    } else if (row.args.size() == 3) {
      // Only rows with exactly three arguments get here. "more after it" has four and is wrong
      // just for its "x": its name "beta" is good, so chooseChannel has no reason to refuse it.
      // "no name" has no third argument to judge.
      EXPECT_NE(problem, "");
      EXPECT_EQ(readFile(dir / "channel"), "alpha\n") << "a bad name changed the record";
    }
  }
  // The option is only the launcher's own as its first argument: anywhere
  // else it goes on to the game as every other option does.
  EXPECT_EQ(commandline::readLauncher({"launcher", "--workDir", "w", "--channel", "Beta"}).action,
            Verdict::Run);
}

// Reading is as strict as choosing: a damaged or hand-edited record yields the empty name, not a
// guess at what was meant, and is moved out of the way with a trace checked through the log.
TEST(Channel, ARecordThatIsNotOneIsSetAsideAndTheDefaultChannelRead) {
  std::vector<HostileRecord> rows = commonHostileRecords("beta\n");
  // These rows are near misses of a good record. "beta" fails only for its missing line end, and
  // "default" because choosing it leaves no file, so a record with that word was not written by
  // chooseChannel.
  rows.insert(rows.end(), {
                              {"no line end", HostileRecord::Bytes, "beta"},
                              {"a capital", HostileRecord::Bytes, "Beta\n"},
                              {"a path", HostileRecord::Bytes, "../beta\n"},
                              {"default, which is no record", HostileRecord::Bytes, "default\n"},
                              {"two lines", HostileRecord::Bytes, "beta\nbeta\n"},
                              {"33 characters", HostileRecord::Bytes, std::string(33, 'a') + "\n"},
                          });
  for (const HostileRecord& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // Declared after dir, so it is destroyed before dir is.
    HostileRecordPlace place;
    const std::string path = dir / "channel";
    place.plant(row, path);
    {
      // The inner block ends the log's life before expectSetAside is given the path of its file.
      LogFile log(dir / "log.txt", false, false);
      EXPECT_EQ(entry::readChannel(dir.path(), &log), "");
    }
    place.expectSetAside(row, path, dir / "log.txt");
  }
}

// The channel becomes a folder just before the last part of the address; the rest of the path
// stays as it is.
TEST(Channel, TheChannelsManifestIsInItsFolderBesideTheDefaultOne) {
  EXPECT_EQ(entry::channelManifestUrl("https://h/launcher/launcher.json", "beta"),
            "https://h/launcher/beta/launcher.json");
  // With no folder in the address, the channel's folder is the first one after the host.
  EXPECT_EQ(entry::channelManifestUrl("https://h/launcher.json", "rc-1"),
            "https://h/rc-1/launcher.json");
  // Several addresses may stand in one text, parted by any white space. Each gets the channel, and
  // the result is joined by single spaces with none at the ends.
  EXPECT_EQ(
      entry::channelManifestUrl("  https://a/launcher.json\thttps://b/fw/launcher.json \n", "beta"),
      "https://a/beta/launcher.json https://b/fw/beta/launcher.json");
  // No channel and "default" both leave the address alone, so what readChannel returns for a
  // missing record can be passed on as it is.
  EXPECT_EQ(entry::channelManifestUrl("https://h/launcher/launcher.json", ""),
            "https://h/launcher/launcher.json");
  EXPECT_EQ(entry::channelManifestUrl("https://h/launcher/launcher.json", "default"),
            "https://h/launcher/launcher.json");
}

}  // namespace
}  // namespace fwtest
