#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LogLines.h"
#include "TempDir.h"

namespace fwtest {

// A record planted at a record's name: bytes of a file, a link to a file
// outside the installation, or a folder.
struct HostileRecord {
  enum Kind { Bytes, LinkOutside, Folder };
  const char* name;
  Kind kind;
  std::string content;  // of the file, or of the outside file the link names
};

// Rows every reader must refuse, whatever its format, beside its own rows;
// valid is a record the reader would take, which the link points at.
inline std::vector<HostileRecord> commonHostileRecords(const std::string& valid) {
  return {
      {"binary garbage", HostileRecord::Bytes, std::string("\0\xff\x01\n\x7f\n", 6)},
      {"empty", HostileRecord::Bytes, ""},
      {"a link to a well-formed record outside", HostileRecord::LinkOutside, valid},
      {"a folder", HostileRecord::Folder, ""},
      {"larger than any record", HostileRecord::Bytes, std::string(20 * 1024 * 1024, '7')},
  };
}

// An "outside" folder with one file that no reader may change, and the
// planting and checking of one hostile record.
class HostileRecordPlace {
 public:
  HostileRecordPlace() { writeFile(mOutside / "precious", "keep me"); }

  const std::string& outside() const { return mOutside.path(); }

  // Plants row at path (its folder made).
  void plant(const HostileRecord& row, const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (row.kind == HostileRecord::Bytes) {
      writeFile(path, row.content);
    } else if (row.kind == HostileRecord::LinkOutside) {
      writeFile(mOutside / "linked", row.content);
      std::filesystem::create_symlink(mOutside / "linked", path);
    } else {
      writeFile(path + "/inside", "a file in the folder");
    }
  }

  // The record is no longer at path but at path + ".rejected", as it was;
  // the outside folder is as it was; the log at logPath names the record.
  void expectSetAside(const HostileRecord& row, const std::string& path,
                      const std::string& logPath) const {
    namespace fs = std::filesystem;
    std::string aside = path + ".rejected";
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the record is still at " << path;
    if (row.kind == HostileRecord::Bytes) {
      EXPECT_EQ(readFile(aside), row.content) << "the record is not as it was beside";
    } else if (row.kind == HostileRecord::LinkOutside) {
      EXPECT_TRUE(fs::is_symlink(aside));
      EXPECT_EQ(readFile(mOutside / "linked"), row.content);
    } else {
      EXPECT_EQ(readFile(aside + "/inside"), "a file in the folder");
    }
    EXPECT_EQ(readFile(mOutside / "precious"), "keep me");
    int lines = 0;
    for (const std::string& line : logLinesOf(logPath)) {
      if (line.rfind("Rejected the record " + path + " (", 0) == 0 &&
          line.find("moved aside to " + aside) != std::string::npos) {
        ++lines;
      }
    }
    EXPECT_EQ(lines, 1) << "one log line names the record set aside";
  }

 private:
  TempDir mOutside;
};

}  // namespace fwtest
