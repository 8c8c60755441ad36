/*
 * Turns the record of a swap into lines of tab-separated text and back. write() builds the whole
 * text in memory before it hands it to filetree, so a refused item leaves the record on disk as it
 * was. read() checks size and ending, takes the version from the header line, then passes each
 * further line to readItem or readFirst, which answer an empty text or the reason for refusal. The
 * version decides how many fields a line must have, and a first name belongs to the item read
 * last, so the order of lines matters.
 */
#include "install/SwapJournal.h"

#include <cerrno>
#include <charconv>

#include "files/RecordText.h"
#include "install/FileTree.h"
#include "osx/FileSystem.h"

namespace {

const char kHeader[] = "fernwatch-swap 2";
// Only read() knows this header; write() picks one of the other two.
const char kFirstHeader[] = "fernwatch-swap 1";
const char kFilesHeader[] = "fernwatch-swap 3";
const char kPlacing[] = "placing";
const char kPruned[] = "pruned";

bool printable(const std::string& path) {
  // Unsigned, so that the bytes of UTF-8 names (0x80 and up) pass; as negative chars they would
  // compare below 0x20.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Splits text at every sep (an empty text gives one empty field).
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(sep, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // A separator at the end still yields a last, empty field, so a stray tab changes the field
    // count and readItem refuses the line.
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// A plain decimal number (digits only, no sign, no leading zero but "0").
bool number(const std::string& text, std::uint64_t& value) {
  // The largest 64-bit value has 20 digits. A 20-digit text can still be too large, as
  // 99999999999999999999 is; from_chars then reports an error.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool pathField(const std::string& text, bool mayBeEmpty) {
  if (text.empty()) return mayBeEmpty;
  return text[0] == '/' && text.size() <= SwapJournal::kMaxPath && printable(text);
}

std::string readItem(const std::string& line, int version, SwapItem& item) {
  std::vector<std::string> fields = split(line, '\t');
  item.byFiles = version == 3 && fields[0] == "files";
  // "item" plus three paths and the new id make 5; the old id and the device make 7; the state
  // makes 8.
  std::size_t expected = version == 1 ? 5 : item.byFiles ? 8 : 7;
  if (fields.size() != expected || (fields[0] != "item" && !item.byFiles)) {
    return "an item line of another form";
  }
  item.finalPath = fields[1];
  item.stagedPath = fields[2];
  item.asidePath = fields[3];
  if (!pathField(item.finalPath, false) || !pathField(item.stagedPath, true) ||
      !pathField(item.asidePath, false)) {
    return "an item path that is empty, relative, too long or holds a control character";
  }
  if (!number(fields[4], item.newId)) return "an item identity that is not a number";
  if (version != 1 && (!number(fields[5], item.oldId) || !number(fields[6], item.device))) {
    return "an item identity that is not a number";
  }
  // Refuses both mismatches: an id of 0 with a staged path, and an id such as 42 with none.
  if ((item.newId == 0) != item.stagedPath.empty()) return "a new item without its identity";
  if (item.byFiles) {
    if (item.stagedPath.empty()) return "an item replaced file by file with nothing staged";
    if (fields[7] != kPlacing && fields[7] != kPruned) return "an item state of another form";
    item.pruned = fields[7] == kPruned;
  }
  return "";
}

// A "first" line of the third format, added to the files item before it.
std::string readFirst(const std::string& line, int version, std::vector<SwapItem>& items) {
  if (version != 3 || items.empty() || !items.back().byFiles)
    return "a first name without its item";
  // Skips the six characters of "first" and its tab, which read() has already matched.
  std::string name = line.substr(6);
  if (!recordtext::relativeName(name)) return "a first name that is not a clean relative name";
  if (items.back().first.size() == SwapJournal::kMaxFirst)
    return "more first names than any item has";
  items.back().first.push_back(name);
  return "";
}

}  // namespace

int SwapJournal::write(const std::string& path, bool durable) const {
  bool byFiles = false;
  // One such item changes the header of the whole journal; the plain items keep their seven
  // fields, which readItem also accepts under version 3.
  for (const SwapItem& item : items) byFiles = byFiles || item.byFiles;
  std::string text =
      std::string(byFiles ? kFilesHeader : kHeader) + "\nstep " + std::to_string(step) + "\n";
  for (const SwapItem& item : items) {
    // A tab or line end inside a path would be read back as a field or line boundary.
    if (!printable(item.finalPath) || !printable(item.stagedPath) || !printable(item.asidePath)) {
      return EINVAL;
    }
    text += std::string(item.byFiles ? "files" : "item") + "\t" + item.finalPath + "\t" +
            item.stagedPath + "\t" + item.asidePath + "\t" + std::to_string(item.newId) + "\t" +
            std::to_string(item.oldId) + "\t" + std::to_string(item.device);
    if (!item.byFiles) {
      text += "\n";
      continue;
    }
    text += std::string("\t") + (item.pruned ? kPruned : kPlacing) + "\n";
    if (item.first.size() > kMaxFirst) return EINVAL;
    for (const std::string& name : item.first) {
      if (!recordtext::relativeName(name)) return EINVAL;
      text += "first\t" + name + "\n";
    }
  }
  return filetree::writeDurably(path, text, durable);
}

std::string SwapJournal::read(const std::string& path) {
  osx::FsInfo info = osx::FileSystem::current().linkStatus(path);
  if (info.ok() && info.type != osx::FsInfo::Regular) return "not a plain file";
  // Refuses a huge file before it is loaded. When the status call failed, readAll below gives the
  // reason instead.
  if (info.ok() && info.size > static_cast<std::int64_t>(kMaxBytes))
    return "larger than any journal";
  std::string text;
  if (int error = filetree::readAll(path, text)) {
    return "unreadable (" + filetree::errorText(error) + ")";
  }
  // Checked again on the bytes actually read, since the file may have grown or its status may have
  // been unavailable.
  if (text.size() > kMaxBytes) return "larger than any journal";
  if (text.empty() || text.back() != '\n') return "not ended by a line end (cut short?)";
  // Without this, split would give an empty last line, which readItem would refuse.
  text.pop_back();
  std::vector<std::string> lines = split(text, '\n');
  if (lines[0] == kHeader) {
    version = 2;
  } else if (lines[0] == kFirstHeader) {
    version = 1;
  } else if (lines[0] == kFilesHeader) {
    version = 3;
  } else {
    return "not an install journal";
  }
  if (lines.size() < 3) return "no item";
  std::uint64_t steps = 0;
  if (lines[1].rfind("step ", 0) != 0 || !number(lines[1].substr(5), steps)) {
    return "a step line of another form";
  }
  items.clear();
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::string why;
    // Tested before the item limit, so that the last permitted item can still have its first
    // names.
    if (lines[i].rfind("first\t", 0) == 0) {
      why = readFirst(lines[i], version, items);
    } else if (items.size() == kMaxItems) {
      return "more items than any swap has";
    } else {
      SwapItem item;
      why = readItem(lines[i], version, item);
      items.push_back(item);
    }
    if (!why.empty()) return why + " (line " + std::to_string(i + 1) + ")";
  }
  if (items.empty()) return "no item";
  // Can be checked only once the items are counted: with two items, steps 0 to 2 pass and 3 is
  // refused. The bound also makes the cast to int lossless.
  if (steps > items.size()) return "a step line of another form";
  step = static_cast<int>(steps);
  return "";
}
