// The host the layer's operations go to: the platform's own (POSIX or Win32)
// until a test or a fuzz target installs another whole.
#pragma once

#include "common/host/host.h"

namespace qlt {

// The host installed, or none yet. Asked at every operation of the layer, so
// the question is answered where it is asked.
inline Host* installedHost = nullptr;

// Installs `host` whole for every operation that follows.
inline void InstallHost(Host& host) { installedHost = &host; }

inline Host& TheHost() { return installedHost != nullptr ? *installedHost : PlatformHost(); }

}  // namespace qlt
