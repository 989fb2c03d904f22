// The installed host and the call faults the hosts ask.
#include "common/host/host.h"

namespace qlt {

namespace {

CallFaults* callFaults = nullptr;

}  // namespace

void InstallHost(Host& host) { installedHost = &host; }

void InstallCallFaults(CallFaults* faults) { callFaults = faults; }

int NextHostCallFault(const char* call) {
  return callFaults != nullptr ? callFaults->next(call) : 0;
}

}  // namespace qlt
