#pragma once

#include <cstdint>
#include <string>

#include "files/LzmaStreamUnpacker.h"
#include "files/UnpackLimits.h"
#include "install/StagedStreamConsumer.h"
#include "install/Staging.h"

// The downloading LZMA file (the launcher jar) decoded into its staging
// place as it arrives (LzmaStreamUnpacker, within limits, within the
// staging folder's free space when the body begins and within
// unpackbound::kMaxRatio times packedBytes, the file's size, when it is not
// 0). Behaviour, threads and ownership as StagedStreamConsumer.
class LzmaStreamConsumer : public StagedStreamConsumer<LzmaStreamUnpacker> {
 public:
  LzmaStreamConsumer(std::string download, Staging staging, UnpackLimits limits,
                     std::uint64_t packedBytes = 0);
};
