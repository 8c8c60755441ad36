#pragma once

#include <string>

class LogFile;

// Hands a manifest a program has just accepted on to the program it starts
// (the launcher to the updater before an update, the updater to the
// launcher it restarts after one), so that it is not downloaded again.
//
// offer() writes the document and its signature to a file in the data
// folder (a temporary file renamed into place) and leaves a process mark
// naming it, which the programs this process starts afterwards inherit.
// take() is called instead of the download: it takes the
// mark (removing it from the environment), reads and removes the file (a
// file left by an earlier run without a mark is removed too), and answers
// true only when the mark names that file and the file is whole, names the
// same manifest address and is recent. The document handed on is checked by the caller
// exactly as a downloaded one (signature, sequence, expiry). The mark is only
// compared with the file's name in the data folder, so a mark naming any
// other path makes take() read or remove nothing there. A file that is not
// one offer() writes (a link, a folder, another first line, a length that is
// no plain number or larger than a manifest may be, bytes after the
// signature) is moved aside with a line in log (the system log when null),
// and take() answers false: the manifest is downloaded as without a mark.
//
// Failures are answers, never exceptions: an offer that cannot be written
// leaves no mark (the restarted launcher downloads as before). Called from
// the program's main flow (the mark is an environment variable).
namespace ManifestHandover {

// The environment variable that carries the file's path.
extern const char* const kMarkName;
// How old a handed-on manifest may be and still be used, in seconds.
constexpr long long kMaxAgeSeconds = 15 * 60;

bool offer(const std::string& dataFolder, const std::string& url, const std::string& body,
           const std::string& signature);
bool take(const std::string& dataFolder, const std::string& url, std::string& body,
          std::string& signature, LogFile* log = nullptr);
// Whether this process was started with a manifest handed on (the mark is
// set); takes nothing.
bool offered();

}  // namespace ManifestHandover
