/*
 * Converts an HTTP date to seconds since 1970 by trying three fixed layouts in turn. Each layout
 * function runs its own Reader over the whole text and stops at the first mismatch, filling a
 * Fields as it goes. The layouts check only the shape of the text; parse then checks the ranges
 * and does the arithmetic.
 */
#include "http/HTTPDate.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 7> kShortDays = {"Mon", "Tue", "Wed", "Thu",
                                                        "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
// The order matters: the index plus one is the month number, so "Nov" at index 10 becomes 11.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A cursor over the text: each take consumes what it matched or fails.
class Reader {
 public:
  explicit Reader(std::string_view text) : mText(text) {}

  bool literal(std::string_view expected) {
    // substr shortens itself at the end of the text, so a remainder that is too short compares
    // unequal. mPos never passes the size, which keeps substr from throwing.
    if (mText.substr(mPos, expected.size()) != expected) return false;
    mPos += expected.size();
    return true;
  }
  // Exactly `count` digits.
  bool digits(std::size_t count, int& value) {
    if (mPos + count > mText.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = mText[mPos + i];
      // The cast is needed because isdigit is undefined for negative char values. On failure mPos
      // stays put, but value may hold a partial number: "19x4" read as four digits leaves 19.
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      value = value * 10 + (c - '0');
    }
    mPos += count;
    return true;
  }
  // The index of the name in names that the text continues with.
  template <std::size_t N>
  bool oneOf(const std::array<std::string_view, N>& names, int& index) {
    // The first match wins, so no name may be the beginning of a later one in the same table.
    for (std::size_t i = 0; i < N; ++i) {
      if (literal(names[i])) {
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  bool atEnd() const { return mPos == mText.size(); }
  char peek() const { return mPos < mText.size() ? mText[mPos] : '\0'; }

 private:
  std::string_view mText;
  std::size_t mPos = 0;
};

// month counts from 0 here, as oneOf delivers it; parse adds the one.
struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "HH:MM:SS"; a leap second (60) is allowed, as the grammar allows it.
bool timeOfDay(Reader& in, Fields& f) {
  return in.digits(2, f.hour) && in.literal(":") && in.digits(2, f.minute) && in.literal(":") &&
         in.digits(2, f.second);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool fixdate(std::string_view text, Fields& f) {
  Reader in(text);
  int weekday = 0;
  return in.oneOf(kShortDays, weekday) && in.literal(", ") && in.digits(2, f.day) &&
         in.literal(" ") && in.oneOf(kMonths, f.month) && in.literal(" ") && in.digits(4, f.year) &&
         in.literal(" ") && timeOfDay(in, f) && in.literal(" GMT") && in.atEnd();
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
bool rfc850(std::string_view text, Fields& f) {
  Reader in(text);
  int weekday = 0;
  if (!(in.oneOf(kLongDays, weekday) && in.literal(", ") && in.digits(2, f.day) &&
        in.literal("-") && in.oneOf(kMonths, f.month) && in.literal("-") && in.digits(2, f.year) &&
        in.literal(" ") && timeOfDay(in, f) && in.literal(" GMT") && in.atEnd()))
    return false;
  // The two digits give 0 to 99, so 94 becomes 1994 and 06 becomes 2006.
  f.year += f.year < 70 ? 2000 : 1900;
  return true;
}

// "Sun Nov  6 08:49:37 1994" (a day below 10 has a space before it)
bool asctime(std::string_view text, Fields& f) {
  Reader in(text);
  int weekday = 0;
  if (!(in.oneOf(kShortDays, weekday) && in.literal(" ") && in.oneOf(kMonths, f.month) &&
        in.literal(" ")))
    return false;
  // The separating space is already consumed, so another one here means a padded day with a single
  // digit. At the end of the text peek gives '\0', and the two-digit branch then fails.
  if (in.peek() == ' ') {
    if (!(in.literal(" ") && in.digits(1, f.day))) return false;
  } else if (!in.digits(2, f.day)) {
    return false;
  }
  return in.literal(" ") && timeOfDay(in, f) && in.literal(" ") && in.digits(4, f.year) &&
         in.atEnd();
}

}  // namespace

std::optional<long long> HTTPDate::parse(const std::string& text) {
  using namespace std::chrono;
  Fields f;
  // A failed layout may leave values in f, but the one that succeeds overwrites all six fields.
  if (!fixdate(text, f) && !rfc850(text, f) && !asctime(text, f)) return std::nullopt;
  year_month_day date{year(f.year), month(static_cast<unsigned>(f.month + 1)),
                      day(static_cast<unsigned>(f.day))};
  // ok() also rejects day 0 and 29 February outside leap years. Second 60 passes and rolls over:
  // 23:59:60 gives the same result as 00:00:00 on the next day.
  if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
  // For 06 Nov 1994 08:49:37 the date gives 9075 days, or 784080000 seconds, and the time adds
  // 31777, making 784111777.
  return duration_cast<seconds>(sys_days(date).time_since_epoch()).count() + f.hour * 3600 +
         f.minute * 60 + f.second;
}
