// When a kept partial may be continued: the answer's status, Content-Range
// and validator against what was kept.
#include "download/DownloadPartial.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/LogFile.h"
#include "support/HostileRecord.h"
#include "support/TempDir.h"

namespace fwtest {
namespace {

const std::string kUrl = "http://127.0.0.1:9/file.bin";

// A destination with a partial and a validator file beside it, as an interrupted download leaves
// them. The members are initialised in the order of their declaration, so dir has to come before
// destination, and destination before partial.
struct Kept {
  explicit Kept(const std::string& validatorText, size_t partialSize = 100)
      : destination(dir / "file.bin"), partial(destination, kUrl) {
    // Written after the DownloadPartial was constructed, so the tests rely on prepare(), not the
    // constructor, to read the files.
    writeFile(destination + ".partial", std::string(partialSize, 'k'));
    // An empty text means no validator file at all, not an empty one.
    if (!validatorText.empty()) writeFile(destination + ".validator", validatorText);
  }
  TempDir dir;
  std::string destination;
  download::DownloadPartial partial;
};

// The record as the validator file holds it: three lines in a fixed order, each with its line end.
// A length of -1 stands for a size the server did not give.
std::string record(const std::string& validator, const std::string& length,
                   const std::string& url = kUrl) {
  return "url " + url + "\nvalidator " + validator + "\nlength " + length + "\n";
}

TEST(DownloadPartial, WhatIsKeptAndWhatIsNot) {
  struct Case {
    const char* title;
    std::string validator;
    size_t partialSize;
    // What prepare() returns: the bytes to continue after, or 0 for a fresh start.
    uint64_t kept;
  } cases[] = {
      {"a record and a partial", record("\"e1\"", "200"), 100, 100},
      {"length unknown", record("\"e1\"", "-1"), 100, 100},
      {"no record", "", 100, 0},
      {"a record of another address", record("\"e1\"", "200", kUrl + "?x"), 100, 0},
      {"no validator in the record", record("", "200"), 100, 0},
      {"a partial as long as the file", record("\"e1\"", "100"), 100, 0},
      {"a partial longer than the file", record("\"e1\"", "50"), 100, 0},
      {"an empty partial", record("\"e1\"", "200"), 0, 0},
      {"a length that is not a number", record("\"e1\"", "lots"), 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Kept kept(c.validator, c.partialSize);
    EXPECT_EQ(kept.partial.prepare(), c.kept);
    // The two files stay or go together, since a partial without its record cannot be continued.
    bool keptFiles = c.kept > 0;
    EXPECT_EQ(std::filesystem::exists(kept.destination + ".partial"), keptFiles);
    EXPECT_EQ(std::filesystem::exists(kept.destination + ".validator"), keptFiles);
  }
}

TEST(DownloadPartial, OnlyAnExactContinuationIsAppended) {
  using Fields = HTTPResponse::HeaderFields;
  // Positions in a Content-Range are inclusive and start at 0: after 100 kept bytes of 200, the
  // rest is 100-199/200. 99-199 would repeat a byte, and 100-150 would leave the file short.
  struct Case {
    const char* title;
    int code;
    Fields fields;
    bool accepted;
  } cases[] = {
      {"206 from the end of the partial", 206, {{"Content-Range", "bytes 100-199/200"}}, true},
      {"206, total unknown", 206, {{"Content-Range", "bytes 100-199/*"}}, true},
      {"206 from another offset", 206, {{"Content-Range", "bytes 99-199/200"}}, false},
      {"206 that stops short of the end", 206, {{"Content-Range", "bytes 100-150/200"}}, false},
      {"206 of a resource of another size", 206, {{"Content-Range", "bytes 100-299/300"}}, false},
      {"206 without Content-Range", 206, {}, false},
      {"206 with a garbled Content-Range", 206, {{"Content-Range", "bytes 1x0-199/200"}}, false},
      {"206 in another unit", 206, {{"Content-Range", "items 100-199/200"}}, false},
      {"206, encoded",
       206,
       {{"Content-Range", "bytes 100-199/200"}, {"Content-Encoding", "gzip"}},
       false},
      {"200: the whole resource again", 200, {{"ETag", "\"e1\""}}, false},
      {"an error answer is left to its status", 416, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Kept kept(record("\"e1\"", "200"));
    // prepare() reads the record that accept() compares with, so it has to run first; its result
    // is the offset passed to accept().
    ASSERT_EQ(kept.partial.prepare(), 100u);
    EXPECT_EQ(kept.partial.accept(c.code, c.fields, 100), c.accepted);
  }
}

TEST(DownloadPartial, AFreshAnswerRecordsAStrongValidatorBeforeItsBody) {
  using Fields = HTTPResponse::HeaderFields;
  const std::string lastModified = "Mon, 21 Dec 2026 01:00:00 GMT";
  struct Case {
    const char* title;
    Fields fields;
    // A weak ETag is not recorded, because it does not promise identical bytes; Last-Modified
    // takes its place if the answer has one.
    std::string recorded;  // "" : no record
  } cases[] = {
      {"strong ETag", {{"ETag", "\"e2\""}, {"Content-Length", "300"}}, record("\"e2\"", "300")},
      {"weak ETag, then Last-Modified",
       {{"ETag", "W/\"e2\""}, {"Last-Modified", lastModified}},
       record(lastModified, "-1")},
      {"weak ETag alone", {{"ETag", "W/\"e2\""}}, ""},
      {"no validator", {{"Content-Length", "300"}}, ""},
      {"encoded", {{"ETag", "\"e2\""}, {"Content-Encoding", "gzip"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Kept kept(record("\"old\"", "200"));
    ASSERT_EQ(kept.partial.prepare(), 100u);
    kept.partial.discard();  // a fresh start, as after a refused continuation
    // True in every row, even where nothing is recorded: the body may be written, but a later
    // interruption could not be continued.
    EXPECT_TRUE(kept.partial.accept(200, c.fields, 0));
    std::string path = kept.destination + ".validator";
    // Also shows that the record of "old" is gone and is not left beside a body it does not
    // describe.
    if (c.recorded.empty()) {
      EXPECT_FALSE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(readFile(path), c.recorded);
    }
  }
}

// A validator file that is not three lines as written (the address, a
// validator of visible characters, a plain length) is set aside; the partial
// goes and the download starts from zero, without an If-Range.
TEST(DownloadPartial, AValidatorThatIsNotOneIsSetAsideAndTheDownloadStartsAfresh) {
  std::vector<HostileRecord> rows = commonHostileRecords(record("\"e1\"", "200"));
  // The NUL row gives its length, 4, because a string built from the literal alone would end at
  // the NUL. The twenty nines are more than 64 bits can hold, so that length cannot be read as a
  // number.
  rows.insert(rows.end(),
              {
                  {"a line break in the validator", HostileRecord::Bytes,
                   record("\"e1\"\r\nX-Injected: 1", "200")},
                  {"a carriage return after the validator", HostileRecord::Bytes,
                   record("\"e1\"\r", "200")},
                  {"a NUL in the validator", HostileRecord::Bytes,
                   record(std::string("\"e\0\"", 4), "200")},
                  {"a validator of 2000 characters", HostileRecord::Bytes,
                   record(std::string(2000, 'e'), "200")},
                  {"the lines in another order", HostileRecord::Bytes,
                   "validator \"e1\"\nurl " + kUrl + "\nlength 200\n"},
                  {"a line more", HostileRecord::Bytes, record("\"e1\"", "200") + "length 300\n"},
                  {"a length with leading zeros", HostileRecord::Bytes, record("\"e1\"", "0200")},
                  {"a length with a sign", HostileRecord::Bytes, record("\"e1\"", "+200")},
                  {"a length beyond any file", HostileRecord::Bytes,
                   record("\"e1\"", "99999999999999999999")},
                  {"cut before the last line end", HostileRecord::Bytes,
                   "url " + kUrl + "\nvalidator \"e1\"\nlength 200"},
              });
  for (const HostileRecord& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts with a partial and no validator file, so that the row's record is the only one at
    // that path.
    Kept kept("");
    HostileRecordPlace place;
    place.plant(row, kept.partial.validatorPath());
    EXPECT_EQ(kept.partial.prepare(), 0u);
    EXPECT_FALSE(std::filesystem::exists(kept.partial.path()));
    {
      // The block closes the log before expectSetAside reads it.
      LogFile log(kept.dir / "log.txt", false, false);
      log << kept.partial.rejection() << std::endl;
    }
    place.expectSetAside(row, kept.partial.validatorPath(), kept.dir / "log.txt");
    // The bad record has been moved away, so a second call finds none and has to clear the earlier
    // rejection as well.
    EXPECT_EQ(kept.partial.prepare(), 0u);
    EXPECT_EQ(kept.partial.rejection(), "") << "one line for one record";
  }
}

// A partial or a temporary validator file that is a link is never written
// through: the download starts from zero and the file outside stays as it
// was.
TEST(DownloadPartial, NothingIsWrittenThroughALinkAtItsNames) {
  TempDir outside;
  writeFile(outside / "precious", std::string(100, 'p'));
  {
    Kept kept(record("\"e1\"", "200"));
    // The link leads to a file of 100 bytes, as long as the partial it replaces, so the size alone
    // would not give it away.
    std::filesystem::remove(kept.partial.path());
    std::filesystem::create_symlink(outside / "precious", kept.partial.path());
    EXPECT_EQ(kept.partial.prepare(), 0u);
    // symlink_status looks at the link itself. A plain exists() would follow it and report on the
    // file outside.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(kept.partial.path())));
  }
  {
    Kept kept("");
    // The name with ".new" is where the record is written first. A link waiting there must not
    // receive it, and must not end up as the validator file either.
    std::filesystem::create_symlink(outside / "precious", kept.partial.validatorPath() + ".new");
    EXPECT_EQ(kept.partial.prepare(), 0u);
    EXPECT_TRUE(kept.partial.accept(200, {{"ETag", "\"e2\""}}, 0));
    EXPECT_EQ(readFile(kept.partial.validatorPath()), record("\"e2\"", "-1"));
    EXPECT_FALSE(std::filesystem::is_symlink(kept.partial.validatorPath()));
  }
  // Checked once after both parts, as either could have changed the file.
  EXPECT_EQ(readFile(outside / "precious"), std::string(100, 'p'));
}

}  // namespace
}  // namespace fwtest
