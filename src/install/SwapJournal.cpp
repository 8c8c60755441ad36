/*
 * Turns a swap's items into text and back, so that another process can finish the swap. write()
 * builds the whole text before it touches the file, so a refused path leaves an existing journal
 * as it was. read() fills step and items as it goes, so after false neither can be relied on.
 */
#include "install/SwapJournal.h"

#include <cerrno>
#include <sstream>

#include "install/FileTree.h"

namespace {

const char kHeader[] = "fernwatch-swap 1";

bool printable(const std::string& path) {
  return path.find_first_of("\t\n\r") == std::string::npos;
}

}  // namespace

int SwapJournal::write(const std::string& path, bool durable) const {
  std::string text = std::string(kHeader) + "\nstep " + std::to_string(step) + "\n";
  for (const SwapItem& item : items) {
    if (!printable(item.finalPath) || !printable(item.stagedPath) || !printable(item.asidePath)) {
      return EINVAL;
    }
    // An item that is only removed has an empty staged path, written as two tabs in a row and read
    // back as an empty field.
    text += "item\t" + item.finalPath + "\t" + item.stagedPath + "\t" + item.asidePath + "\t" +
            std::to_string(item.newId) + "\n";
  }
  return filetree::writeDurably(path, text, durable);
}

bool SwapJournal::read(const std::string& path) {
  std::string text;
  if (filetree::readAll(path, text) != 0) return false;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return false;
  if (!std::getline(in, line) || line.rfind("step ", 0) != 0) return false;
  // Without digits atoi() gives 0, which does no harm because recovery only logs the count.
  step = std::atoi(line.c_str() + 5);
  items.clear();
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string tag;
    SwapItem item;
    if (!std::getline(fields, tag, '\t') || tag != "item" ||
        !std::getline(fields, item.finalPath, '\t') ||
        !std::getline(fields, item.stagedPath, '\t') ||
        !std::getline(fields, item.asidePath, '\t') || !(fields >> item.newId)) {
      return false;
    }
    if (item.finalPath.empty() || item.asidePath.empty()) return false;
    items.push_back(item);
  }
  return !items.empty();
}
