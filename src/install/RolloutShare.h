#pragma once

#include <string>

class LogFile;

// This installation's share of a release's rollout: a number from 0 to 99
// drawn once at random and kept in the data folder ("rollout-share", the
// number in decimal and a line break, nothing else), so that the same
// installation always takes a release at the same point of its rollout. The
// share never leaves the machine.
//
// A record that is not exactly that (another text, a number out of range, a
// link, a folder, a large file) is moved aside (rejectedrecord) and a new
// share is drawn and kept. Uses osx::FileSystem::current() and the
// system's random source; the caller keeps log to one thread. Nothing
// throws.
namespace install {

constexpr int kRolloutShares = 100;

// The kept share, drawn and kept first when there is none. When no random
// byte can be had, 99 (the last to take a release) without a record; when
// the record cannot be written, the share drawn (logged; the next start
// draws again).
int rolloutShare(const std::string& dataDir, LogFile* log);

// One share drawn uniformly from 0 to 99; false when the random source
// gives nothing.
bool drawRolloutShare(int& share);

}  // namespace install
