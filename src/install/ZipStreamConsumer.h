#pragma once

#include <cstdint>
#include <string>

#include "files/ZipStreamUnpacker.h"
#include "install/StagedStreamConsumer.h"
#include "install/Staging.h"

// The downloading ZIP package unpacked into its staging folder as it
// arrives (ZipStreamUnpacker, which checks the central directory when it
// finishes); an archive that cannot be streamed (data descriptors, entries
// out of order) leaves no record and is unpacked as a whole after the
// download. The entries may declare, and write, no more than the staging
// place's file system has free when the body begins, nor more than
// unpackbound::kMaxRatio times packedBytes (the package's size; 0 when
// unknown). Behaviour, threads and ownership as StagedStreamConsumer.
class ZipStreamConsumer : public StagedStreamConsumer<ZipStreamUnpacker> {
 public:
  ZipStreamConsumer(std::string download, Staging staging, std::uint64_t packedBytes = 0);
};
