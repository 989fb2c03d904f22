// What every checked operation does around its work. Internal to the layer.
#pragma once

#include "common/failure_stop.h"
#include "common/location.h"

// Begins a checked operation: counts it for the test seam and, with the
// standard output console, acts on a pending break request. Gives the error
// number the seam injects, or 0.
int BeginChecked(const char* operation, const CallSite& site);

// Ends the tool by the failure stop when the operation reported an error.
inline void Check(int errorNumber, const CallSite& site) {
  if (errorNumber != 0) FailureStop(errorNumber, site);
}

// Acts on a pending break request as the console kind says: with standard
// output the tool stops as StopTool(255) at the next layer operation.
void ActOnBreakAtOperation();
