/*
 * Builds a predicate from each format string in a table, evaluates it on that row's value and
 * compares the answer with the expected one. The rows cover case, an empty suffix, the wildcards
 * and a format that is neither operator.
 */
#include "osx/Predicate.h"

#include <gtest/gtest.h>

namespace {

TEST(PredicateTest, EndsWithAndLikeMatchCaseSensitively) {
  const struct {
    std::string format, value;
    // A * is a wildcard in the format only: LIKE 'a*' must reject the value "*a", and LIKE '?'
    // accepts "*" but not "**".
    bool matches;
  } cases[] = {
      {"self ENDSWITH '_tmp'", "/a/jre_tmp", true},
      {"self ENDSWITH '_tmp'", "/a/jre_TMP", false},
      {"self ENDSWITH '_tmp'", "tmp", false},
      {"self ENDSWITH ''", "x", true},
      {"self LIKE '*tmp*'", "download.tmp", true},
      {"self LIKE '*tmp*'", "tmp", true},
      {"self LIKE '*tmp*'", "Tmp", false},
      {"self LIKE '*'", "", true},
      {"self LIKE 'a?c'", "abc", true},
      {"self LIKE 'a?c'", "ac", false},
      {"self LIKE 'a*b*c'", "aXbYbZc", true},
      {"self LIKE 'a*b*c'", "aXbYbZ", false},
      {"self LIKE 'abc'", "abcd", false},
      {"self LIKE '*'", "*a", true},
      {"self LIKE '*tmp*'", "*xtmp", true},
      {"self LIKE '*jfr'", "bin/*jfr", true},
      {"self LIKE 'a*'", "*a", false},
      {"self LIKE '?'", "*", true},
      {"self LIKE '?'", "**", false},
      {"self LIKE 'x*y'", "x*", false},
      {"self LIKE '*?'", "*", true},
      {"nonsense", "anything", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(osx::Predicate::predicateWithFormat(c.format).evaluateWithObject(c.value), c.matches)
        << c.format << " / " << c.value;
  }
}

}  // namespace
