/*
 * Feeds date texts to HTTPDate::parse and compares each result with the seconds since the start of
 * 1970, or with no value where the text must be refused. The accepted rows cover the three forms
 * HTTP allows, dates before 1970 with negative results, leap days and both ends of the four-digit
 * years. The refused rows change one detail of a date, cut it short or give something else
 * entirely. The rows are independent, so new ones can go anywhere.
 */
#include "http/HTTPDate.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Expected values from Python's calendar.timegm.
TEST(HTTPDateTest, ReadsTheThreeFormsAndRefusesTheRest) {
  // The optional keeps the epoch, a valid 0, apart from a refusal. Two-digit years are placed in a
  // century: 94 gives 1994, 99 gives 1999, but 69 gives 2069. A second of 60 is accepted and
  // counts on: 23:59:60 on 31 December 2016 is 1483228800, the same value as the midnight that
  // follows.
  struct Case {
    const char* title;
    const char* text;
    std::optional<long long> seconds;
  } cases[] = {
      {"IMF-fixdate", "Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"RFC 850", "Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"asctime, a day below 10", "Sun Nov  6 08:49:37 1994", 784111777},
      {"asctime, a two-digit day", "Wed Oct 21 07:28:00 2026", 1792567680},
      {"the epoch", "Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"a year before it", "Wed, 01 Jan 1000 00:00:00 GMT", -30610224000},
      {"the first second four digits can write", "Sat, 01 Jan 0000 00:00:00 GMT", -62167219200},
      {"a leap day", "Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},
      {"the day after February of a century leap year", "Wed, 01 Mar 2000 00:00:00 GMT", 951868800},
      {"the last second the grammar can name", "Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"RFC 850, 99 is 1999", "Friday, 31-Dec-99 23:59:59 GMT", 946684799},
      {"RFC 850, 69 is 2069", "Tuesday, 31-Dec-69 23:59:59 GMT", 3155759999},
      {"a leap second", "Sat, 31 Dec 2016 23:59:60 GMT", 1483228800},
      {"29 February of a year that has none", "Sat, 29 Feb 2025 00:00:00 GMT", std::nullopt},
      {"29 February 1900", "Thu, 29 Feb 1900 00:00:00 GMT", std::nullopt},
      {"31 April", "Thu, 31 Apr 2026 00:00:00 GMT", std::nullopt},
      {"day 0", "Thu, 00 Jan 2026 00:00:00 GMT", std::nullopt},
      {"hour 24", "Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"second 61", "Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
      {"another zone", "Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"lower-case month", "Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"no weekday", "06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"a one-digit day in the fixed form", "Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"something after it", "Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
      {"cut short", "Sun, 06 Nov 1994 08:49", std::nullopt},
      {"seconds, not a date", "120", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // An empty optional equals just another empty one, so a parser that returned 0 for a bad text
    // would fail here.
    EXPECT_EQ(HTTPDate::parse(c.text), c.seconds);
  }
}

}  // namespace
