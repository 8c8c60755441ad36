/*
 * Defines the predicate texts; only the "_tmp" pattern is tied to the end.
 */
#include "files/FindFilesPatternsOSX.h"

const std::string FindFilesPatterns::mFilesSuffixedWith_tmp = "self ENDSWITH '_tmp'";
const std::string FindFilesPatterns::mFilesContainingTmp = "self LIKE '*tmp*'";
const std::string FindFilesPatterns::mAllFiles = "self LIKE '*'";
