#include "install/LzmaStreamConsumer.h"

#include <memory>
#include <utility>

#include "files/UnpackBound.h"
#include "install/InstallPaths.h"

LzmaStreamConsumer::LzmaStreamConsumer(std::string download, Staging staging, UnpackLimits limits,
                                       std::uint64_t packedBytes)
    // download is copied, not moved: the unpacker's maker keeps it too, and
    // the order in which the arguments are made is not fixed.
    : StagedStreamConsumer(
          download, std::move(staging), [download, limits, packedBytes](const std::string& staged) {
            return std::make_unique<LzmaStreamUnpacker>(
                download, staged,
                unpackbound::limitsFor(packedBytes, installpaths::parentOf(staged), limits));
          }) {}
