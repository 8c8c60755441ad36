#pragma once

#include <string>

// Name predicates for File::findFiles, in the predicate format language:
// "self ENDSWITH 'x'" or "self LIKE 'p'" (p with * and ?), case-sensitive.
class FindFilesPatterns {
 public:
  static const std::string mFilesSuffixedWith_tmp;
  static const std::string mFilesContainingTmp;
  static const std::string mAllFiles;
};
