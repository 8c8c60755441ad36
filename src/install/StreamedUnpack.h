#pragma once

#include <string>

#include "install/Staging.h"

// The hand-off between a download that unpacked its body into a staging
// folder while it arrived and the install that would otherwise unpack the
// downloaded file there: a small record, "<download>.unpacked", beside the
// download, naming the staged folder and the download's size. It is written
// only once the whole download's digests matched and the unpack checked out,
// and the install takes it at most once. Plain functions on the file system;
// any thread, distinct downloads. Failures are answers (false), never thrown.
namespace streamedunpack {

// The staging place of the native launcher package unpacked for the
// application directory appDir: "package" beside it, in the bundle.
Staging packageStaging(const std::string& appDir);

// Writes the record for download (which must be in place) and staged;
// false when it cannot be written.
bool record(const std::string& download, const std::string& staged);
// Removes the record, if any.
void forget(const std::string& download);
// True when the record names staged, staged is a folder and the download
// has the recorded size: the install may take staged as its unpack. The
// record is removed either way.
bool adopt(const std::string& download, const std::string& staged);
// The same for an unpack into one file: staged must be a plain file (not a
// link).
bool adoptFile(const std::string& download, const std::string& staged);

}  // namespace streamedunpack
