/*
 * Supplies the staged stream consumer with a factory for its ZIP unpacker.
 */
#include "install/ZipStreamConsumer.h"

#include <memory>
#include <utility>

#include "files/UnpackBound.h"

ZipStreamConsumer::ZipStreamConsumer(std::string download, Staging staging,
                                     std::uint64_t packedBytes)
    : StagedStreamConsumer(std::move(download), std::move(staging),
                           [packedBytes](const std::string& staged) {
                             // The limits need the staged path, so they are worked out when the
                             // factory is called.
                             return std::make_unique<ZipStreamUnpacker>(
                                 staged, unpackbound::limitsFor(packedBytes, staged));
                           }) {}
