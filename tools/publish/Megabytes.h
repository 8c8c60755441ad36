#pragma once

#include <cstdint>
#include <string>

#include "files/Megabytes.h"

// A size as the tool shows it to people, in the unit the updater's progress
// line uses: decimal megabytes (1,000,000 bytes) with two decimals,
// "22.40 MB", so that the publisher and the player read the same number
// for the same file.
inline std::string megabytes(std::uint64_t bytes) { return megabytesText(bytes); }
