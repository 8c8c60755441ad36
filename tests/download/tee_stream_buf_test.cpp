/*
 * Checks that a consumer teed beside a stream buffer gets the bytes the target took, and what it
 * is told when the write position moves. Each row writes through an ostream over the tee, may
 * seek, writes again, then compares the consumer's bytes and calls, the tee's dropped flag and the
 * target's contents. The seek comes after the first part, so there are bytes for a rewind to undo.
 */
#include "download/TeeStreamBuf.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "download/DownloadConsumer.h"

namespace fwtest {
namespace {

// Keeps what it is given and the order of the calls.
class KeepingConsumer : public download::DownloadConsumer {
 public:
  // Clears the bytes but keeps the events, so after a rewind a row sees just the text since the
  // latest begin, with the whole call history.
  void begin() override {
    events.push_back("begin");
    bytes.clear();
  }
  void consume(const char* data, std::size_t size) override { bytes.append(data, size); }
  void complete() override { events.push_back("complete"); }
  void abandon() override { events.push_back("abandon"); }

  std::vector<std::string> events;
  std::string bytes;
};

TEST(TeeStreamBuf, TheConsumerSeesWhatTheTargetTookAndFollowsARewind) {
  struct Row {
    const char* name;
    bool rewindToStart;  // after the first part, back to 0 and write again
    bool moveElsewhere;  // after the first part, to position 2
    std::string consumed;
    std::vector<std::string> events;
    bool dropped;
  };
  const Row rows[] = {
      {"straight through", false, false, "first part|second", {"begin"}, false},
      {"written again from the start",
       true,
       false,
       "again|second",
       {"begin", "abandon", "begin"},
       false},
      {"moved elsewhere", false, true, "first part", {"begin", "abandon"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::stringbuf file;
    KeepingConsumer consumer;
    consumer.begin();
    download::TeeStreamBuf tee(&file, &consumer);
    std::ostream out(&tee);
    out << "first part";
    EXPECT_EQ(out.tellp(), std::streampos(10));  // asking moves nothing
    if (row.rewindToStart) {
      out.seekp(0);
      out << "again";
    }
    if (row.moveElsewhere) out.seekp(2);
    out << "|" << std::string("second");
    out.flush();
    EXPECT_TRUE(out.good());
    EXPECT_EQ(consumer.bytes, row.consumed);
    EXPECT_EQ(consumer.events, row.events);
    EXPECT_EQ(tee.dropped(), row.dropped);
    // The move to 2 overwrites seven of the ten bytes: "fi" stays, "|second" fills 2 to 8 and the
    // "t" at 9 is left.
    std::string expectedFile = row.rewindToStart   ? "again|second"
                               : row.moveElsewhere ? "fi|secondt"
                                                   : "first part|second";
    EXPECT_EQ(file.str(), expectedFile);
  }
}

}  // namespace
}  // namespace fwtest
