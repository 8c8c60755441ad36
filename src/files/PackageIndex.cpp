/*
 * Converts a package index between its tab-separated text and an Index. Reader passes over the
 * lines once in a fixed order: header, package, file and directory records, an optional previous
 * record with its patches, then the end record. run drives that order and stops at the first
 * fault, whose text it returns; an empty string means success. next loads one line into mFields,
 * and the record methods check and store what is loaded. write produces the same order and passes
 * its text through read, so a change to the format has to be made on both sides.
 */
#include "files/PackageIndex.h"

#include <charconv>
#include <set>
#include <string_view>
#include <utility>

namespace package_index {

namespace {

// The fixed part of a ZIP local file header, which the entry's name and data follow.
constexpr std::uint64_t kLocalHeaderSize = 30;

// Keeps empty fields, so two tabs in a row show up as a wrong value or field count. Even an empty
// line gives one field, which kind relies on. The views point into the caller's text.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// Accepts one spelling for each value: "0" passes, while "007", "+7", "7 " and a number above 64
// bits fail. value may have been changed even when the answer is false, as with "12x".
bool isNumber(std::string_view s, std::uint64_t& value) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

bool isMode(std::string_view s, unsigned& mode) {
  if (s.size() != 4) return false;
  mode = 0;
  for (char c : s) {
    if (c < '0' || c > '7') return false;
    mode = mode * 8 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// Upper-case digits are refused, so two digests can be compared as plain strings, as patch does.
bool isDigest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Refuses control characters, among them the tab and newline that separate fields and records. The
// bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 names, pass.
bool isText(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// A relative "/"-separated path with no empty, "." or ".." part.
bool isPath(std::string_view s) {
  // isText comes first because front and back need a non-empty view.
  if (!isText(s) || s.front() == '/' || s.back() == '/') return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = s.find('/', start);
    std::string_view part =
        s.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool isPlainName(std::string_view s) {
  return isText(s) && s.find('/') == std::string_view::npos && s != "." && s != "..";
}

// Fills the digits from the right, three bits each. Bits above the lowest twelve are dropped, so
// 0100644 gives "0644"; write tests for that separately.
std::string modeText(unsigned mode) {
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i, mode >>= 3)
    text[static_cast<std::size_t>(i)] = char('0' + (mode & 7));
  return text;
}

// Reads the records one line at a time; each step answers "" or the fault.
class Reader {
 public:
  // Keeps references only: text must stay unchanged and alive while the reader runs, as mFields
  // points into it.
  Reader(const std::string& text, Index& index) : mText(text), mIndex(index) {}

  std::string run() {
    std::string problem = header();
    if (problem.empty()) problem = package();
    // The loop ends at the first line of another kind, which stays loaded for the steps below;
    // they must not call next before looking at it.
    while (problem.empty() && next() && (kind() == "file" || kind() == "directory"))
      problem = entry();
    if (problem.empty() && mIndex.entries.empty()) problem = at("no file or directory record");
    // At the end of the text next leaves the old fields in place, so mHave has to be asked before
    // kind.
    if (problem.empty() && mHave && kind() == "previous") {
      problem = previous();
      while (problem.empty() && next() && kind() == "patch") problem = patch();
      if (problem.empty() && mIndex.patches.empty()) problem = at("a previous record but no patch");
    }
    if (problem.empty()) problem = end();
    return problem;
  }

 private:
  // Takes the next line into mFields; false at the end of the text.
  bool next() {
    mHave = false;
    if (mPos >= mText.size()) return false;
    std::size_t newline = mText.find('\n', mPos);
    if (newline == std::string::npos) {
      // The last line is still split, so that header can recognise a foreign text, but shape then
      // refuses it.
      mUnterminated = true;
      newline = mText.size();
    }
    mFields = fieldsOf(std::string_view(mText).substr(mPos, newline - mPos));
    mPos = newline + 1;
    ++mLine;
    mHave = true;
    return true;
  }
  std::string_view kind() const { return mFields.front(); }
  std::string at(const std::string& what) const {
    return "line " + std::to_string(mLine) + ": " + what;
  }
  // Every record passes through here before its fields are used by index, since the field count is
  // checked here. A success also counts the record for the comparison in end.
  std::string shape(std::string_view name, std::size_t fields) {
    if (mUnterminated) return at("the line does not end in a newline");
    if (kind() != name) return at("\"" + std::string(name) + "\" record expected");
    if (mFields.size() != fields)
      return at("a " + std::string(name) + " record has " + std::to_string(fields) +
                " fields, this one " + std::to_string(mFields.size()));
    ++mRecords;
    return "";
  }
  std::string number(std::size_t i, const char* what, std::uint64_t& value) const {
    return isNumber(mFields[i], value) ? "" : at(std::string(what) + " is not a number");
  }
  std::string digest(std::size_t i, const char* what, std::string& value) const {
    if (!isDigest(mFields[i])) return at(std::string(what) + " is not a SHA-256 digest");
    value = mFields[i];
    return "";
  }
  std::string path(std::size_t i, const char* what, std::string& value) const {
    if (!isPath(mFields[i])) return at(std::string(what) + " is not a relative path");
    value = mFields[i];
    return "";
  }

  std::string header() {
    if (!next()) return "empty, not a package index";
    // These two tests come before shape so that a foreign text or another version gets a message
    // of its own. The shape call at the end still checks the newline and counts this record.
    if (mFields.size() != 2 || kind() != kMagic) return "not a package index";
    if (mFields[1] != std::to_string(kVersion))
      return "package index version " + std::string(mFields[1]) + ", this reader knows " +
             std::to_string(kVersion);
    return shape(kMagic, 2);
  }

  std::string package() {
    if (!next()) return "the index ends after its first line";
    std::string problem = shape("package", 4);
    if (problem.empty() && !isPlainName(mFields[1])) problem = at("the package name is no name");
    // The size has to be known before the entries are read, because each entry is checked against
    // it.
    if (problem.empty()) problem = number(2, "the package size", mIndex.packageSize);
    if (problem.empty()) problem = digest(3, "the package digest", mIndex.packageSha256);
    if (problem.empty()) mIndex.packageName = mFields[1];
    return problem;
  }

  std::string entry() {
    Entry e;
    e.isDirectory = kind() == "directory";
    std::string problem = shape(kind(), e.isDirectory ? 5 : 9);
    if (problem.empty()) problem = path(1, "the path", e.path);
    if (problem.empty() && !isMode(mFields[2], e.mode))
      problem = at("the mode is not four octal digits");
    // The position of the offset field: 3 in a directory record, 5 in a file record, which has the
    // size and digest before it. The name hides the method next in this function.
    std::size_t next = 3;
    if (problem.empty() && !e.isDirectory) {
      problem = number(3, "the size", e.size);
      if (problem.empty()) problem = digest(4, "the digest", e.sha256);
      next = 5;
    }
    if (problem.empty()) problem = number(next, "the offset", e.offset);
    if (problem.empty()) problem = number(next + 1, "the length", e.length);
    std::uint64_t method = 0;
    if (problem.empty() && !e.isDirectory) {
      problem = number(7, "the method", method);
      if (problem.empty()) problem = number(8, "the compressed length", e.compressed);
      if (problem.empty() && method != 0 && method != 8)
        problem =
            at("method " + std::to_string(method) + " is neither 0 (stored) nor 8 (deflated)");
      // Stored data is the file itself, so the two lengths must agree.
      if (problem.empty() && method == 0 && e.compressed != e.size)
        problem = at("a stored file's compressed length differs from its size");
    }
    e.method = static_cast<unsigned>(method);
    if (!problem.empty()) return problem;
    // In the package a directory's name ends in "/", which the path in the index leaves out.
    const std::uint64_t name = e.path.size() + (e.isDirectory ? 1 : 0);
    // A file with a 5-byte path and 100 compressed bytes needs a length of at least 30 + 5 + 100 =
    // 135. The first test keeps the subtraction in the second from wrapping, and subtracting
    // avoids an overflow that adding a huge compressed length could cause.
    if (e.length < kLocalHeaderSize + name || e.length - kLocalHeaderSize - name < e.compressed)
      return at("the length is shorter than the entry's header, name and data");
    // Entries must come in the order of their offsets and may not overlap; gaps between them are
    // allowed.
    if (e.offset < mEnd) return at("the offset is not after the previous entry's end");
    // The first half catches a sum that wraps past 64 bits, which would otherwise look small
    // enough.
    if (e.offset + e.length < e.offset || e.offset + e.length > mIndex.packageSize)
      return at("the entry ends past the package's size");
    // Files and directories share the set, so one path cannot be listed as both.
    if (!mPaths.insert(e.path).second) return at(e.path + " is listed twice");
    mEnd = e.offset + e.length;
    mIndex.entries.push_back(std::move(e));
    return "";
  }

  std::string previous() {
    std::string problem = shape("previous", 5);
    if (problem.empty() && !isPlainName(mFields[1])) problem = at("the release name is no name");
    // The address is only checked to be non-empty and free of control characters; its form is not
    // examined.
    if (problem.empty() && !isText(mFields[2])) problem = at("the address is empty");
    if (problem.empty()) problem = number(3, "the previous package's size", mIndex.previousSize);
    if (problem.empty())
      problem = digest(4, "the previous package's digest", mIndex.previousSha256);
    if (problem.empty()) {
      mIndex.previousRelease = mFields[1];
      mIndex.previousUrl = mFields[2];
    }
    return problem;
  }

  std::string patch() {
    Patch p;
    std::string problem = shape("patch", 8);
    if (problem.empty() && !isPlainName(mFields[1])) problem = at("the patch's name is no name");
    if (problem.empty()) problem = number(2, "the patch's size", p.size);
    if (problem.empty()) problem = digest(3, "the patch's digest", p.sha256);
    if (problem.empty()) problem = path(4, "the source path", p.fromPath);
    if (problem.empty()) problem = digest(5, "the source digest", p.fromSha256);
    if (problem.empty()) problem = path(6, "the target path", p.toPath);
    if (problem.empty()) problem = digest(7, "the target digest", p.toSha256);
    if (!problem.empty()) return problem;
    p.name = mFields[1];
    // A patch must lead to a file that this index lists with the same digest. The source has no
    // such check, as the index holds only the size and digest of the previous package, not its
    // files.
    const Entry* target = mIndex.file(p.toPath);
    if (target == nullptr) return at("the patch's target " + p.toPath + " is no file of the index");
    if (target->sha256 != p.toSha256)
      return at("the patch's target digest is not " + p.toPath + "'s");
    mIndex.patches.push_back(std::move(p));
    return "";
  }

  std::string end() {
    // Reached when the records ran out, in which case mFields still holds the line before.
    if (!mHave) return "the index ends without its end record";
    // Taken before shape counts the end record itself. A header, a package record and three files
    // make 5.
    const std::size_t before = mRecords;
    std::string problem = shape("end", 2);
    std::uint64_t count = 0;
    if (problem.empty()) problem = number(1, "the record count", count);
    if (problem.empty() && count != before)
      problem = at("the end record counts " + std::to_string(count) + " records, the index has " +
                   std::to_string(before));
    // mPos is already past the end record's newline, so anything left is surplus, even an empty
    // line.
    if (problem.empty() && mPos < mText.size()) problem = at("text after the end record");
    return problem;
  }

  const std::string& mText;
  Index& mIndex;
  std::size_t mPos = 0;
  std::size_t mLine = 0;
  // Records accepted by shape so far, the header included.
  std::size_t mRecords = 0;
  bool mHave = false;
  bool mUnterminated = false;
  std::vector<std::string_view> mFields;
  // The end of the last accepted entry, and so the lowest offset the next one may have.
  std::uint64_t mEnd = 0;
  std::set<std::string> mPaths;
};

void line(std::string& out, std::initializer_list<std::string> fields) {
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) out += '\t';
    out += field;
    first = false;
  }
  out += '\n';
}

}  // namespace

// Searches the entries in order; a directory with that path does not count and gives null. The
// pointer holds only until entries changes.
const Entry* Index::file(const std::string& path) const {
  for (const Entry& e : entries)
    if (!e.isDirectory && e.path == path) return &e;
  return nullptr;
}

// On success problem is empty; on failure it holds the reason and the returned text is empty.
std::string write(const Index& index, std::string& problem) {
  using std::to_string;
  std::string out;
  line(out, {kMagic, to_string(kVersion)});
  line(out, {"package", index.packageName, to_string(index.packageSize), index.packageSha256});
  for (const Entry& e : index.entries) {
    if (e.isDirectory)
      line(out, {"directory", e.path, modeText(e.mode), to_string(e.offset), to_string(e.length)});
    else
      line(out, {"file", e.path, modeText(e.mode), to_string(e.size), e.sha256, to_string(e.offset),
                 to_string(e.length), to_string(e.method), to_string(e.compressed)});
  }
  // The reader refuses a previous record without a patch, so without patches the previous fields
  // of index are left out of the text.
  if (!index.patches.empty())
    line(out, {"previous", index.previousRelease, index.previousUrl, to_string(index.previousSize),
               index.previousSha256});
  for (const Patch& p : index.patches)
    line(out, {"patch", p.name, to_string(p.size), p.sha256, p.fromPath, p.fromSha256, p.toPath,
               p.toSha256});
  // The 2 stands for the header and package records, the 1 for the previous record; the end record
  // does not count itself. Two entries and one patch give 6.
  line(out, {"end", to_string(2 + index.entries.size() +
                              (index.patches.empty() ? 0 : 1 + index.patches.size()))});
  // What is written must read back: the writer's checks are the reader's.
  Index check;
  problem = read(out, check);
  if (!problem.empty() || check.entries.size() != index.entries.size()) {
    if (problem.empty()) problem = "the index does not read back";
    return "";
  }
  // Reading back cannot find this, because modeText has already cut the extra bits off and left a
  // valid mode.
  for (const Entry& e : index.entries)
    if (e.mode > 07777) {
      problem = e.path + ": mode " + to_string(e.mode) + " has more than permission bits";
      return "";
    }
  return out;
}

std::string read(const std::string& text, Index& index) {
  // Cleared at the start and again after a fault, so the caller gets either a whole index or an
  // empty one, never the records read before the fault.
  index = Index{};
  std::string problem = Reader(text, index).run();
  if (!problem.empty()) index = Index{};
  return problem;
}

}  // namespace package_index
