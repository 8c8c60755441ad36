#pragma once

#include <cstdint>
#include <string>

// Sizes as players, support people and publishers read them, in one unit
// everywhere (the progress line, the free-space sentence, a download put
// off, the publisher's tool): decimal megabytes (1,000,000 bytes) with two
// decimals, rounded half up from the exact byte count, so that the same
// file reads the same in each ("22.43 MB" for 22,425,000 bytes). Pure
// functions of their argument; never fail, never throw.
// "22.43"
std::string megabytesNumber(std::uint64_t bytes);
// "22.43 MB"
std::string megabytesText(std::uint64_t bytes);
