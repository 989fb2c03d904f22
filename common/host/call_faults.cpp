#include "common/host/call_faults.h"

namespace qlt {

namespace {

CallFaults* callFaults = nullptr;

}  // namespace

void InstallCallFaults(CallFaults* faults) { callFaults = faults; }

int NextHostCallFault(const char* call) {
  return callFaults != nullptr ? callFaults->next(call) : 0;
}

}  // namespace qlt
