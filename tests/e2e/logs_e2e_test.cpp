// The logs a support person reads after an update: each program keeps the
// log of its run before, through the whole chain launcher -> updater ->
// restarted launcher, and each log says first what ran and when.
#include <ctime>
#include <regex>
#include <set>
#include <string>

#include "E2eFixture.h"

namespace e2e {
namespace {

std::string todayUtc() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

// The first line of a log, after its byte-order mark.
std::string firstLine(const std::string& path) {
  std::string text = fwtest::readFile(path);
  if (text.rfind("\xEF\xBB\xBF", 0) != 0) return "(no byte-order mark) " + text.substr(0, 80);
  return text.substr(3, text.find('\n') - 3);
}

class LogsTest : public EndToEndTest {
 protected:
  // Checks that the log at name begins with "<title>, run started <today> <time> UTC".
  void expectHeader(const std::string& name, const std::string& title) {
    SCOPED_TRACE(name);
    std::string line = firstLine(data + "/" + name);
    std::smatch date;
    ASSERT_TRUE(std::regex_match(
        line, date,
        std::regex(title +
                   ", run started ([0-9]{4}-[0-9]{2}-[0-9]{2}) [0-9]{2}:[0-9]{2}:[0-9]{2} UTC")))
        << line;
    EXPECT_TRUE(date[1] == dayBefore || date[1] == todayUtc()) << line;
  }
  std::string log(const std::string& name) { return fwtest::readFile(data + "/" + name); }
  std::set<std::string> logsKept() {
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(data)) {
      std::string name = entry.path().filename().string();
      if (name.rfind("native", 0) == 0) names.insert(name);
    }
    return names;
  }
  std::string dayBefore = todayUtc();
};

TEST_F(LogsTest, EachProgramKeepsTheLogOfItsRunBeforeThroughTheHandOver) {
  // A fresh install: the bundle's own launcher (no release stamped) hands
  // over to the updater, which restarts the installed launcher of r1.
  publishOrFail(ReleaseRecipe{});
  auto fresh = start();
  ASSERT_FALSE(fresh.timedOut);
  ASSERT_TRUE(has(fresh.output, sampleLine("r1"))) << fresh.output;
  expectHeader("nativelog.txt", "Fernwatch launcher r1");
  expectHeader("nativelog.previous.txt", "Fernwatch launcher 300-dev");
  EXPECT_TRUE(has(log("nativelog.previous.txt"), "We need to update!"));
  EXPECT_FALSE(has(log("nativelog.txt"), "We need to update!"));
  EXPECT_TRUE(has(log("nativelog.txt"), "Native Launcher Version: r1\n"));
  expectHeader("nativeupdaterlog.txt", "Fernwatch updater 300-dev");
  EXPECT_EQ(logsKept(), (std::set<std::string>{"nativelog.previous.txt", "nativelog.txt",
                                               "nativeupdaterlog.txt"}));

  // A jar update: the installed launcher hands over to the installed
  // updater; the first update's log is now the updater's previous one.
  const std::string firstUpdate = log("nativeupdaterlog.txt");
  publishJarUpdate();
  auto updated = start();
  ASSERT_FALSE(updated.timedOut);
  ASSERT_TRUE(has(updated.output, sampleLine("r2"))) << updated.output;
  expectHeader("nativelog.txt", "Fernwatch launcher r1");
  expectHeader("nativelog.previous.txt", "Fernwatch launcher r1");
  EXPECT_TRUE(has(log("nativelog.previous.txt"), "We need to update!"));
  EXPECT_FALSE(has(log("nativelog.txt"), "We need to update!"));
  EXPECT_EQ(log("nativeupdaterlog.previous.txt"), firstUpdate);
  expectHeader("nativeupdaterlog.txt", "Fernwatch updater r1");
  EXPECT_EQ(logsKept(),
            (std::set<std::string>{"nativelog.previous.txt", "nativelog.txt",
                                   "nativeupdaterlog.previous.txt", "nativeupdaterlog.txt"}));
}

}  // namespace
}  // namespace e2e
