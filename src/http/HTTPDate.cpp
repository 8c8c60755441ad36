#include "http/HTTPDate.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 7> kShortDays = {"Mon", "Tue", "Wed", "Thu",
                                                        "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A cursor over the text: each take consumes what it matched or fails.
class Reader {
 public:
  explicit Reader(std::string_view text) : mText(text) {}

  bool literal(std::string_view expected) {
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
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      value = value * 10 + (c - '0');
    }
    mPos += count;
    return true;
  }
  // The index of the name in names that the text continues with.
  template <std::size_t N>
  bool oneOf(const std::array<std::string_view, N>& names, int& index) {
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

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && leap(year) ? 29 : kDays[month];
}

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
  if (in.peek() == ' ') {
    if (!(in.literal(" ") && in.digits(1, f.day))) return false;
  } else if (!in.digits(2, f.day)) {
    return false;
  }
  return in.literal(" ") && timeOfDay(in, f) && in.literal(" ") && in.digits(4, f.year) &&
         in.atEnd();
}

// Days from 1970-01-01 to the date (month 0 to 11), for the proleptic
// Gregorian calendar.
long long daysFromEpoch(int year, int month, int day) {
  long long y = year - (month < 2 ? 1 : 0);
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yearOfEra = y - era * 400;
  long long m = month + 1;
  long long dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + day - 1;
  long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<long long> HTTPDate::parse(const std::string& text) {
  Fields f;
  if (!fixdate(text, f) && !rfc850(text, f) && !asctime(text, f)) return std::nullopt;
  if (f.day < 1 || f.day > daysIn(f.year, f.month) || f.hour > 23 || f.minute > 59 || f.second > 60)
    return std::nullopt;
  return daysFromEpoch(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}
