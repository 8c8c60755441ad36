/*
 * Turns a fixed-width UTC time into a point in seconds, checking length and separators first so
 * that the digit groups can be read at fixed offsets, and writing the result only after every
 * check has passed.
 */
#include "config/ManifestExpiry.h"

#include <cctype>

namespace {

// The number in text[from, from + digits), or -1 when not all digits.
int number(const std::string& text, std::size_t from, std::size_t digits) {
  int value = 0;
  for (std::size_t i = from; i < from + digits; ++i) {
    // The cast matters because isdigit is undefined for a negative char.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

bool ManifestExpiry::parse(const std::string& text, std::chrono::sys_seconds& at) {
  using namespace std::chrono;
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return false;
  int y = number(text, 0, 4), mo = number(text, 5, 2), d = number(text, 8, 2);
  int h = number(text, 11, 2), mi = number(text, 14, 2), s = number(text, 17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return false;
  if (h > 23 || mi > 59 || s > 59) return false;
  year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // This catches what depends on month and year: 2027-02-29 is refused, 2028-02-29 passes.
  if (!date.ok()) return false;
  at = sys_days(date) + hours(h) + minutes(mi) + seconds(s);
  return true;
}
