/*
 * Loads curl at run time as a table of function pointers and checks the states a caller can meet:
 * loaded and usable, failed with a cause and null pointers, or replaced for a while by another
 * table. The shared table is the current one unless a scoped object installs another; scopes nest,
 * and each gives back the table it found.
 */
#include "osx/CurlLibrary.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"

namespace {

TEST(CurlLibraryTest, TheSystemLibraryLoadsWithEveryFunctionAndStays) {
  const osx::CurlLibrary& library = osx::CurlLibrary::shared();
  ASSERT_TRUE(library.loaded()) << library.failure;
  EXPECT_EQ(&library, &osx::CurlLibrary::shared());
  EXPECT_EQ(&library, &osx::CurlLibrary::current());
  // The functions are the library's own: a handle made with one is used and
  // released with the others.
  CURL* easy = library.easy_init();
  ASSERT_NE(easy, nullptr);
  EXPECT_EQ(library.easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1/"), CURLE_OK);
  long code = -1;
  EXPECT_EQ(library.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code), CURLE_OK);
  // No transfer has run, so the code is 0; starting from -1 shows that the call really wrote it.
  EXPECT_EQ(code, 0);
  library.easy_cleanup(easy);
  EXPECT_STREQ(library.easy_strerror(CURLE_COULDNT_CONNECT), "Couldn't connect to server");
  curl_slist* list = library.slist_append(nullptr, "Accept: */*");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->data, "Accept: */*");
  library.slist_free_all(list);
}

TEST(CurlLibraryTest, ALibraryThatCannotBeHadNamesTheCauseAndSetsNoFunction) {
  fwtest::TempDir dir;
  const std::string text = dir / "libcurl.so.4";
  fwtest::writeFile(text, "not a library\n");
  struct Case {
    std::string name;
    std::string cause;
  } cases[] = {
      // Not on the loader's path.
      {"libfernwatch-absent-curl.so.4", "libfernwatch-absent-curl.so.4: cannot open shared object"},
      // A real library that is not libcurl.
      {"libz.so.1", "libz.so.1 has no curl_global_init"},
      // A file in its place that is not a library at all.
      {text, text + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    osx::CurlLibrary library = osx::CurlLibrary::open(c.name);
    EXPECT_FALSE(library.loaded());
    // Only a part of the text is compared, which leaves room for the loader's own wording after
    // the file name.
    EXPECT_NE(library.failure.find(c.cause), std::string::npos) << library.failure;
    // libz does open, so a pointer filled in or left over despite the missing function would show
    // here.
    EXPECT_EQ(library.easy_init, nullptr);
    EXPECT_EQ(library.easy_strerror, nullptr);
    EXPECT_EQ(library.slist_free_all, nullptr);
  }
}

TEST(CurlLibraryTest, AScopedLibraryIsCurrentOnlyWithinItsScope) {
  // Tables that failed to load are enough, since only addresses are compared and no function is
  // called. Both are declared outside the scopes and so outlive them.
  const osx::CurlLibrary missing = osx::CurlLibrary::open("libfernwatch-absent-curl.so.4");
  const osx::CurlLibrary other = osx::CurlLibrary::open("libz.so.1");
  {
    osx::ScopedCurlLibrary outer(missing);
    EXPECT_EQ(&osx::CurlLibrary::current(), &missing);
    {
      osx::ScopedCurlLibrary inner(other);
      EXPECT_EQ(&osx::CurlLibrary::current(), &other);
    }
    EXPECT_EQ(&osx::CurlLibrary::current(), &missing);
  }
  EXPECT_EQ(&osx::CurlLibrary::current(), &osx::CurlLibrary::shared());
}

}  // namespace
