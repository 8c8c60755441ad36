#pragma once

#include <string>

// The release name fernwatch-publish build stamps into the launcher
// program: the line "FERNWATCH-RELEASE <name>" after the program's image,
// which ends the file ("\nFERNWATCH-RELEASE 2027.03\n"). "" when the file is
// missing, unreadable or carries no stamp. Reads only the file's last bytes.
// Stateless; any thread.
std::string releaseStampOf(const std::string& program);
