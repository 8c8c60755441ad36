#pragma once

#include <string>

// Entry names that cannot be placed safely below a destination: empty once
// the slashes are gone, 512 bytes or longer, holding a zero byte, or with a
// ".." component (backslashes count as slashes). Such entries are skipped.
bool isUnsafeZipName(const std::string& name);

// The first component of an entry's name once cleaned as for its target.
std::string firstZipNameComponent(const std::string& name);
