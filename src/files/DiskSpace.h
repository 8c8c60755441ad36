#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How much room the installation's writes need, and the words for a disk
// that has too little. Free space is asked of osx::FileSystem::current(),
// so a test may fake it. Plain functions; any thread.
namespace diskspace {

// Kept free beyond what a download and its unpack need: the logs, the
// records and the journal written meanwhile, and the file system's
// rounding of every file to whole blocks.
constexpr std::uint64_t kMargin = 4'000'000;

// "Not enough disk space: <needed> MB needed, <available> MB free in
// <folder>", the sizes in decimal megabytes with two decimals ("22.40 MB"),
// as the progress window shows them.
std::string notEnough(std::uint64_t needed, std::uint64_t available, const std::string& folder);
// Whether text is (or begins with) such a sentence.
bool isNotEnough(const std::string& text);
// The sentence where text holds one (after a phase's name, say), up to
// the end of text; "" when it holds none.
std::string sentenceIn(const std::string& text);
// Whether a write's errno says the disk (or the user's quota) is full.
bool isFull(int error);

// The bytes free on the file system that holds folder, or that would hold
// it once made (its nearest existing ancestor); nothing when that cannot
// be learnt.
std::optional<std::uint64_t> available(const std::string& folder);

// Bytes that will be written below a folder.
struct Need {
  std::string folder;
  std::uint64_t bytes = 0;
};

// Adds the needs of each file system up (folders on one device count
// together), with kMargin once per file system, and answers the sentence
// for the first one that has less free; "" when every one has room. A
// file system whose free space cannot be learnt refuses nothing: the
// writes themselves still fail with ENOSPC.
std::string shortage(const std::vector<Need>& needs);

}  // namespace diskspace
