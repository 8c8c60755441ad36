/*
 * Checks that numbers have one plain decimal spelling within a given bound and that names cannot
 * lead out of their folder. Each test runs a table of texts through one recordtext function, then
 * tries its signed or absolute counterpart on a few more. The tests share no state.
 */
#include "files/RecordText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(RecordText, NumbersAreWholePlainAndBounded) {
  const struct {
    const char* text;
    std::uint64_t max;
    bool ok;
    std::uint64_t value;
  } cases[] = {
      {"0", 10, true, 0},
      {"10", 10, true, 10},
      {"11", 10, false, 0},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},
      {"99999999999999999999", UINT64_MAX, false, 0},
      {"", 10, false, 0},
      {"01", 10, false, 0},
      {"+1", 10, false, 0},
      {"-1", 10, false, 0},
      {" 1", 10, false, 0},
      {"1 ", 10, false, 0},
      {"1x", 10, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A value that no row expects: a refused text must leave the caller's variable as it was.
    std::uint64_t value = 77;
    EXPECT_EQ(recordtext::decimal(c.text, c.max, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 77);
  }
  std::int64_t value = 0;
  EXPECT_TRUE(recordtext::signedDecimal("-9223372036854775807", INT64_MAX, value));
  EXPECT_EQ(value, -INT64_MAX);
  EXPECT_FALSE(recordtext::signedDecimal("-0", INT64_MAX, value));
  EXPECT_FALSE(recordtext::signedDecimal("9223372036854775808", INT64_MAX, value));
}

TEST(RecordText, RelativeNamesStayBelowTheirFolder) {
  // Dots are refused only as a whole component, so "..x/y.." passes. A component may have 255
  // bytes, not 256. The string with a NUL is built with its length, as it would otherwise end at
  // "lib".
  const struct {
    std::string name;
    bool ok;
  } cases[] = {
      {"lib/jli/libjli.dylib", true},
      {"..x/y..", true},
      {".hidden", true},
      {"", false},
      {"/etc/passwd", false},
      {"..", false},
      {"lib/../..", false},
      {"./lib", false},
      {"lib/.", false},
      {"lib//x", false},
      {"lib/", false},
      {std::string("lib\0x", 5), false},
      {"lib/\x7f", false},
      {"lib/\t", false},
      {std::string(255, 'n'), true},
      {std::string(256, 'n'), false},
      {"a/" + std::string(4095, 'n'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recordtext::relativeName(c.name), c.ok);
  }
  EXPECT_TRUE(recordtext::absoluteName("/lib/x"));
  EXPECT_FALSE(recordtext::absoluteName("/"));
  EXPECT_FALSE(recordtext::absoluteName("//lib"));
}

}  // namespace
