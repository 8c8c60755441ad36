// FERNWATCH_WINDOW's values: the three kinds, and anything else read as
// "look for a display".
#include "osx/WindowChoice.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of raw values through askedWindow and checks both of its results, the returned kind
// and the flag it sets: null and empty text count as known, while a wrong case or a trailing space
// gives Desktop with the flag false.
TEST(WindowChoiceTest, TheVariableNamesTheKindOrIsReadAsUnset) {
  struct Row {
    const char* value;
    osx::WindowKind kind;
    bool known;
  } rows[] = {
      {nullptr, osx::WindowKind::Desktop, true},   {"", osx::WindowKind::Desktop, true},
      {"desktop", osx::WindowKind::Desktop, true}, {"terminal", osx::WindowKind::Terminal, true},
      {"none", osx::WindowKind::None, true},       {"Terminal", osx::WindowKind::Desktop, false},
      {"gtk", osx::WindowKind::Desktop, false},    {"none ", osx::WindowKind::Desktop, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value ? std::string("\"") + row.value + "\"" : "unset");
    // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails the
    // row.
    bool known = !row.known;
    EXPECT_EQ(osx::askedWindow(row.value, known), row.kind);
    EXPECT_EQ(known, row.known);
  }
  EXPECT_EQ(osx::windowKindName(osx::WindowKind::Desktop), "desktop");
  EXPECT_EQ(osx::windowKindName(osx::WindowKind::Terminal), "terminal");
  EXPECT_EQ(osx::windowKindName(osx::WindowKind::None), "none");
}

}  // namespace
