#pragma once

#include <string>

class LogFile;

// What happens to a record the installation wrote itself when it turns out
// not to be one (damaged, planted, of an unknown format): it is never acted
// on, it is renamed to "<record>.rejected" beside itself (replacing an older
// rejected one; a link is moved as the link, never followed) so that a
// support person can look at it, and one line says so:
//   Rejected the record <path> (<fault>); moved aside to <path>.rejected
// The reader then goes on as if there were no record.
//
// The line goes to log when one is given, else to the system log. Uses
// osx::FileSystem::current(); the caller keeps log to one thread.
namespace rejectedrecord {

// The name a rejected record at path is moved to.
std::string asideName(const std::string& path);

// Moves the record at path aside and answers the line (without a line end);
// when the move fails, the line says so and the record stays where it is.
std::string setAside(const std::string& path, const std::string& fault);

// setAside, and the line written to log (the system log when log is null).
void reject(const std::string& path, const std::string& fault, LogFile* log);

// Removes the record at path when it is a plain file or a link (the link
// itself); anything else at its name is no record of ours and is rejected as
// above. A missing record is fine. False when something stays there.
bool remove(const std::string& path, LogFile* log);

}  // namespace rejectedrecord
