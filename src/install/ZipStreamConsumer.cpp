/*
 * Gives the base class a factory that makes, from the staged path it is handed, an unpacker with
 * default limits.
 */
#include "install/ZipStreamConsumer.h"

#include <memory>
#include <utility>

#include "files/UnpackLimits.h"

ZipStreamConsumer::ZipStreamConsumer(std::string download, Staging staging)
    : StagedStreamConsumer(std::move(download), std::move(staging), [](const std::string& staged) {
        return std::make_unique<ZipStreamUnpacker>(staged, UnpackLimits{});
      }) {}
