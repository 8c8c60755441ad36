/*
 * Formats a byte count as decimal megabytes in integer arithmetic, megabytesText adding the unit.
 */
#include "files/Megabytes.h"

std::string megabytesNumber(std::uint64_t bytes) {
  // Hundredths of a megabyte, rounded half up without overflow.
  std::uint64_t hundredths = bytes / 10000 + (bytes % 10000 >= 5000 ? 1 : 0);
  std::string cents = std::to_string(hundredths % 100);
  // For 1,050,000 bytes the hundredths are 105, and the 5 must become "05" to read 1.05.
  if (cents.size() < 2) cents.insert(0, 1, '0');
  std::string whole = std::to_string(hundredths / 100);
  whole += '.';
  whole += cents;
  return whole;
}

std::string megabytesText(std::uint64_t bytes) {
  std::string result = megabytesNumber(bytes);
  result += " MB";
  return result;
}
