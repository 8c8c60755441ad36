#pragma once

#include <optional>
#include <string>

// The dates of HTTP header fields (Date, Retry-After, Last-Modified), in the
// three forms a recipient must read: the preferred IMF-fixdate
// ("Sun, 06 Nov 1994 08:49:37 GMT") and the obsolete RFC 850
// ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime ("Sun Nov  6 08:49:37 1994")
// forms. All are UTC.
struct HTTPDate {
  // Seconds since 1970-01-01T00:00:00Z (negative before it: the four-digit
  // forms can name any year from 0000), or nothing when text is not one of
  // the three forms or names no real day or time (a 30 February, an hour
  // 24, a second 61). The weekday must be a weekday's name but is not checked
  // against the date. The obsolete form's two-digit year is read as 1970 to
  // 1999 for 70 to 99 and as 2000 to 2069 for 00 to 69 (a fixed window,
  // where the standard's rule moves with the current year).
  static std::optional<long long> parse(const std::string& text);
};
