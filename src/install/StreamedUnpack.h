#pragma once

#include <optional>
#include <string>

#include "download/DownloadConsumer.h"
#include "install/Staging.h"

// The hand-off between a download that unpacked its body into a staging
// place while it arrived and the install that would otherwise unpack the
// downloaded file there: a value in the process (ConsumedBody), made by the
// download's consumer (install/StagedStreamConsumer) only once the whole
// download's digests matched and the unpack checked out, and handed by the
// download task to the install that runs after it (Task::handedOn). Nothing
// of it is on disk: a later process (a new start after a crash) never has
// one and unpacks the download again, its staging place being cleared
// first. Plain functions; any thread, distinct downloads. Failures are
// answers (false), never thrown.
namespace streamedunpack {

// The staging place of the native launcher package unpacked for the
// application directory appDir: "package" beside it, in the bundle.
Staging packageStaging(const std::string& appDir);

// True when handed names download and staged, staged is a folder and the
// download still has the handed size: the install may take staged as its
// unpack.
bool adopt(const std::optional<download::ConsumedBody>& handed, const std::string& download,
           const std::string& staged);
// The same for an unpack into one file: staged must be a plain file (not a
// link).
bool adoptFile(const std::optional<download::ConsumedBody>& handed, const std::string& download,
               const std::string& staged);
// The size of the plain file at path, or -1.
long long sizeOf(const std::string& path);

}  // namespace streamedunpack
