/*
 * Rewrites the tasks' progress lines for players and estimates the time left. status() notes which
 * step is running and drops the estimate's starting point when it changes; detail() parses the
 * sizes, and timeLeft() measures the average rate from that starting point. The two therefore
 * depend on call order: a new step's status has to arrive before its first sizes. Text that fits
 * no known form passes through unchanged.
 */
#include "updater/PlayerText.h"

#include <cctype>

#include "tasks/DownloadDeadline.h"

namespace {

bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// "12.34" at pos as hundredths; pos moves past it.
std::optional<uint64_t> hundredths(const std::string& text, size_t& pos) {
  uint64_t whole = 0;
  size_t begin = pos;
  // Fifteen digits at most keep whole * 100 + cents well inside 64 bits. A sixteenth digit then
  // stands where the point must be, and the text is refused.
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) &&
         pos - begin < 15)
    whole = whole * 10 + static_cast<uint64_t>(text[pos++] - '0');
  if (pos == begin || pos + 3 > text.size() || text[pos] != '.') return std::nullopt;
  if (!std::isdigit(static_cast<unsigned char>(text[pos + 1])) ||
      !std::isdigit(static_cast<unsigned char>(text[pos + 2])))
    return std::nullopt;
  uint64_t cents = static_cast<uint64_t>((text[pos + 1] - '0') * 10 + (text[pos + 2] - '0'));
  pos += 3;
  return whole * 100 + cents;
}

bool expect(const std::string& text, size_t& pos, const std::string& part) {
  if (text.compare(pos, part.size(), part) != 0) return false;
  pos += part.size();
  return true;
}

std::string megabytes(uint64_t hundredths) {
  std::string cents = std::to_string(hundredths % 100);
  // Keeps two decimals: 1205 gives "12" and "5", padded to "12.05 MB".
  if (cents.size() < 2) cents.insert(0, 1, '0');
  return std::to_string(hundredths / 100) + "." + cents + " MB";
}

}  // namespace

std::string PlayerText::status(const std::string& given) {
  // The time left a task adds, " (about 2 min left)", changes no step.
  std::string step = given.substr(0, given.find(" ("));
  if (step != mGivenStatus) {
    mGivenStatus = step;
    mFirstAt.reset();
  }
  for (const char* part : {"application", "runtime", "launcher"}) {
    if (startsWith(given, std::string("Downloading ") + part)) return "Downloading Fernwatch";
  }
  if (given == "Setting up application" || given == "Setting up runtime" ||
      given == "Unpacking launcher")
    return "Installing Fernwatch";
  return given;
}

std::string PlayerText::detail(const std::string& given, Clock::time_point now) {
  std::optional<Sizes> sizes = parseSizes(given);
  if (!sizes) return given;
  std::string text = megabytes(sizes->received) + " of " + megabytes(sizes->total);
  std::string left = timeLeft(*sizes, now);
  if (!left.empty()) text += ", " + left + " left";
  return text;
}

std::string PlayerText::timeLeft(const Sizes& sizes, Clock::time_point now) {
  // A count below the first one means the download began again, so the measurement restarts from
  // here.
  if (!mFirstAt || sizes.received < mFirstReceived) {
    mFirstAt = now;
    mFirstReceived = sizes.received;
    return "";
  }
  auto ran = std::chrono::duration<double>(now - *mFirstAt).count();
  // The second test also keeps the rate above zero for the division below. Example: 10.00 MB at
  // first, 30.00 of 90.00 MB ten seconds later, is 2000 / 10 = 200 hundredths a second, and the
  // remaining 6000 take 30 s.
  if (now - *mFirstAt < kEstimateAfter || sizes.received <= mFirstReceived) return "";
  if (sizes.received >= sizes.total) return "";
  double rate = static_cast<double>(sizes.received - mFirstReceived) / ran;
  double seconds = static_cast<double>(sizes.total - sizes.received) / rate;
  // Capped before the cast, since converting a double too large for long long is undefined.
  if (seconds > 1e9) seconds = 1e9;
  return DownloadDeadline::durationText(std::chrono::seconds(static_cast<long long>(seconds)));
}

std::optional<PlayerText::Sizes> PlayerText::parseSizes(const std::string& text) {
  size_t pos = 0;
  std::optional<uint64_t> received = hundredths(text, pos);
  if (!received || !expect(text, pos, " / ")) return std::nullopt;
  std::optional<uint64_t> total = hundredths(text, pos);
  if (!total || !expect(text, pos, " MB") || pos != text.size()) return std::nullopt;
  return Sizes{*received, *total};
}
