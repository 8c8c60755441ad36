#pragma once

#include <cstdlib>

namespace fwtest {

// Loopback requests must never go through a proxy from the environment.
inline void keepLoopbackOffProxies() {
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
}

}  // namespace fwtest
