#pragma once

#include <string>

class LogFile;

// The release channel an installation updates from. Without a choice it
// reads the manifest at its manifest address (the default channel); with
// one, "beta" say, the manifest of the same name in the folder of the
// channel's name beside it: https://host/launcher/launcher.json becomes
// https://host/launcher/beta/launcher.json (and its signature beside it).
//
// The choice is the record "channel" in the data folder: the name and a
// line break, nothing else, a name of 1 to 32 characters from a-z, 0-9 and
// '-', never "default" (which is no record at all). A record that is not
// exactly that is moved aside (rejectedrecord) and the default channel is
// used. Uses osx::FileSystem::current(); the caller keeps log to one
// thread. Nothing throws.
namespace entry {

// The name that stands for no channel record.
constexpr const char* kDefaultChannel = "default";

// A name a channel may have (see above; "default" is one).
bool isChannelName(const std::string& name);

// The channel chosen in dataDir, "" for the default one.
std::string readChannel(const std::string& dataDir, LogFile* log);

// Makes name the channel of dataDir: "default" removes the record, any
// other name is written (durably). "" when done, else what went wrong (a
// name that is no channel name changes nothing).
std::string chooseChannel(const std::string& dataDir, const std::string& name);

// The manifest address of channel beside url's ("" or "default": url); of
// a list of addresses (separated by white space), each one's, separated by
// one space.
std::string channelManifestUrl(const std::string& url, const std::string& channel);

}  // namespace entry
