#pragma once

#include <cstddef>

// The icon bundle puts into the bundle's resources (a 128 x 128 PNG made
// from tools/publish/fernwatch-icon.png, compiled in). Constant data.
extern const unsigned char kBundleIcon[];
extern const std::size_t kBundleIconSize;
