#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "osx/FileSystem.h"

// Reading back a small record the installation wrote itself (failure
// counts, caches, validators, size lists) and judging its fields strictly.
// A record is only ever a plain file: a link, a folder or anything else at
// its name is never opened, and a file larger than the reader's bound is not
// read into memory. All functions use osx::FileSystem::current(), keep no
// state, may be called on any thread and report failures as values.
namespace recordtext {

struct Reading {
  enum State {
    Absent,  // nothing at the name
    Read,    // content holds the whole file; info describes it
    Unfit    // something is there that is no record of ours; fault says what
  };
  State state = Absent;
  std::string content;
  std::string fault;
  osx::FsInfo info;
};

// Reads the plain file at path whole, when it holds at most limit bytes.
Reading read(const std::string& path, std::size_t limit);

// A field free of control characters (below 0x20 and 0x7f) and of at most
// limit bytes; tab is allowed when allowTab.
bool plainText(const std::string& text, std::size_t limit, bool allowTab = false);

// A whole unsigned decimal number without sign or leading zeros, at most
// max: "0", "17"; never "", "+1", "01", " 1", "1x" or a number beyond max.
bool decimal(const std::string& text, std::uint64_t max, std::uint64_t& value);
// The same, with an optional '-' before a number other than 0, within
// [-max, max].
bool signedDecimal(const std::string& text, std::int64_t max, std::int64_t& value);

// A relative name of at most 4096 bytes: components of 1 to 255 bytes
// separated by single '/', none "." or "..", no control character.
bool relativeName(const std::string& name);
// "/" followed by a relative name.
bool absoluteName(const std::string& name);

// Splits text into its lines, each ended by '\n'; false when the last one
// has no line end or there are more than maxLines.
bool lines(const std::string& text, std::size_t maxLines, std::vector<std::string>& out);

}  // namespace recordtext
