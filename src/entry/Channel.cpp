/*
 * Keeps the chosen release channel as a one-line record and turns manifest addresses into that
 * channel's. Reading and choosing share one name check, so what chooseChannel writes is what
 * readChannel accepts. The default channel is stored as no record, and channelManifestUrl leaves
 * the address as it is for it.
 */
#include "entry/Channel.h"

#include <cstring>

#include "files/RecordText.h"
#include "files/RejectedRecord.h"
#include "install/FileTree.h"
#include "install/InstallPaths.h"

namespace entry {

namespace {

const std::size_t kLongestName = 32;

}  // namespace

bool isChannelName(const std::string& name) {
  if (name.empty() || name.size() > kLongestName) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::string readChannel(const std::string& dataDir, LogFile* log) {
  const std::string path = installpaths::channel(dataDir);
  // The limit is the longest name and its line break: 32 + 1 = 33 bytes.
  recordtext::Reading reading = recordtext::read(path, kLongestName + 1);
  if (reading.state == recordtext::Reading::Absent) return "";
  if (reading.state == recordtext::Reading::Read && !reading.content.empty() &&
      reading.content.back() == '\n') {
    const std::string name = reading.content.substr(0, reading.content.size() - 1);
    if (isChannelName(name) && name != kDefaultChannel) return name;
  }
  // Reached by unreadable records and by readable ones with a bad form, including one that names
  // "default"; the latter have no fault text of their own, hence the fallback.
  rejectedrecord::reject(path, reading.fault.empty() ? "not a channel name" : reading.fault, log);
  return "";
}

std::string chooseChannel(const std::string& dataDir, const std::string& name) {
  if (!isChannelName(name))
    return "\"" + name + "\" is no channel name (1 to 32 of a-z, 0-9 and '-')";
  const std::string path = installpaths::channel(dataDir);
  if (name == kDefaultChannel) {
    if (!rejectedrecord::remove(path, nullptr)) return "cannot remove " + path;
    return "";
  }
  if (int error = filetree::writeDurably(path, name + "\n"); error != 0)
    return "cannot write " + path + ": " + std::strerror(error);
  return "";
}

namespace {

// The channel's manifest beside the one at address.
std::string inChannel(const std::string& address, const std::string& channel) {
  // The channel goes in at the last slash: "a/m.json" becomes "a/beta/m.json", and a bare "m.json"
  // becomes "beta/m.json".
  const std::size_t slash = address.rfind('/');
  if (slash == std::string::npos) return channel + "/" + address;
  return address.substr(0, slash + 1) + channel + address.substr(slash);
}

}  // namespace

std::string channelManifestUrl(const std::string& url, const std::string& channel) {
  if (channel.empty() || channel == kDefaultChannel) return url;
  // Each address of a list (separated by white space) in its turn.
  std::string result;
  std::string address;
  // The space added at the end closes the last address, which would otherwise never be appended.
  // Runs of white space meet an empty address and add nothing.
  for (char c : url + " ") {
    if (c != ' ' && c != '\t' && c != '\n') {
      address += c;
    } else if (!address.empty()) {
      result += (result.empty() ? "" : " ") + inChannel(address, channel);
      address.clear();
    }
  }
  return result;
}

}  // namespace entry
