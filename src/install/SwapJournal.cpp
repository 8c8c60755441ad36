#include "install/SwapJournal.h"

#include <cerrno>
#include <charconv>

#include "install/FileTree.h"
#include "osx/FileSystem.h"

namespace {

const char kHeader[] = "fernwatch-swap 2";
const char kFirstHeader[] = "fernwatch-swap 1";

bool printable(const std::string& path) {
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
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// A plain decimal number (digits only, no sign, no leading zero but "0").
bool number(const std::string& text, std::uint64_t& value) {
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
  std::size_t expected = version == 1 ? 5 : 7;
  if (fields.size() != expected || fields[0] != "item") return "an item line of another form";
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
  if ((item.newId == 0) != item.stagedPath.empty()) return "a new item without its identity";
  return "";
}

}  // namespace

int SwapJournal::write(const std::string& path, bool durable) const {
  std::string text = std::string(kHeader) + "\nstep " + std::to_string(step) + "\n";
  for (const SwapItem& item : items) {
    if (!printable(item.finalPath) || !printable(item.stagedPath) || !printable(item.asidePath)) {
      return EINVAL;
    }
    text += "item\t" + item.finalPath + "\t" + item.stagedPath + "\t" + item.asidePath + "\t" +
            std::to_string(item.newId) + "\t" + std::to_string(item.oldId) + "\t" +
            std::to_string(item.device) + "\n";
  }
  return filetree::writeDurably(path, text, durable);
}

std::string SwapJournal::read(const std::string& path) {
  osx::FsInfo info = osx::FileSystem::current().linkStatus(path);
  if (info.ok() && info.type != osx::FsInfo::Regular) return "not a plain file";
  if (info.ok() && info.size > static_cast<std::int64_t>(kMaxBytes))
    return "larger than any journal";
  std::string text;
  if (int error = filetree::readAll(path, text)) {
    return "unreadable (" + filetree::errorText(error) + ")";
  }
  if (text.size() > kMaxBytes) return "larger than any journal";
  if (text.empty() || text.back() != '\n') return "not ended by a line end (cut short?)";
  text.pop_back();
  std::vector<std::string> lines = split(text, '\n');
  if (lines[0] == kHeader) {
    version = 2;
  } else if (lines[0] == kFirstHeader) {
    version = 1;
  } else {
    return "not an install journal";
  }
  if (lines.size() < 3) return "no item";
  if (lines.size() - 2 > kMaxItems) return "more items than any swap has";
  std::uint64_t steps = 0;
  if (lines[1].rfind("step ", 0) != 0 || !number(lines[1].substr(5), steps) ||
      steps > lines.size() - 2) {
    return "a step line of another form";
  }
  step = static_cast<int>(steps);
  items.clear();
  for (std::size_t i = 2; i < lines.size(); ++i) {
    SwapItem item;
    std::string why = readItem(lines[i], version, item);
    if (!why.empty()) return why + " (line " + std::to_string(i + 1) + ")";
    items.push_back(item);
  }
  return "";
}
