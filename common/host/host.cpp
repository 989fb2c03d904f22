// The installed host and the call faults the hosts ask.
#include "common/host/host.h"

namespace qlt {

namespace {

Host* installed = nullptr;
CallFaults* callFaults = nullptr;

}  // namespace

void InstallHost(Host& host) { installed = &host; }

Host& TheHost() { return installed != nullptr ? *installed : PlatformHost(); }

void InstallCallFaults(CallFaults* faults) { callFaults = faults; }

int NextHostCallFault(const char* call) {
  return callFaults != nullptr ? callFaults->next(call) : 0;
}

}  // namespace qlt
