// What every checked operation does around its work. Internal to the layer.
#pragma once

#include "common/failure_stop.h"
#include "common/fault_seam.h"
#include "common/location.h"

namespace qlt {

// Whether a pending break request is acted on at the layer's operations
// (ActOnBreakAtOperations).
inline bool breakActsAtOperations = false;

void ActOnBreakAtOperation();
// Whether the host has a break request waiting.
bool TheBreakIsPending();

// Begins a checked operation: with the standard output console, acts on a
// pending break request; in a test build, counts it for the test seam. Gives
// the error number the seam injects, or 0 (always, in a release). Most
// operations are neither failed nor logged, and only count.
inline int BeginChecked([[maybe_unused]] const char* operation,
                        [[maybe_unused]] const CallSite& site) {
  if (breakActsAtOperations) ActOnBreakAtOperation();
#if QLT_TEST_SEAM
  CheckedOperations& operations = checkedOperations;
  if (!operations.logged && operations.count + 1 != operations.failAt) {
    ++operations.count;
    return 0;
  }
  return NextCheckedOperation(operation, site.file_name(), site.line());
#else
  return 0;
#endif
}

// Counts `n` checked operations at once, for work done many records at a time
// that the operations one by one would do the same: only when the test seam
// neither fails nor logs any of them and no break request waits to be acted
// on at them. Gives whether it counted them; when not, it counted none, and
// the operations are made one by one.
inline bool CountCheckedOperations(long n) {
  if (breakActsAtOperations && TheBreakIsPending()) return false;
#if QLT_TEST_SEAM
  CheckedOperations& operations = checkedOperations;
  if (operations.logged ||
      (operations.failAt > operations.count && operations.failAt <= operations.count + n)) {
    return false;
  }
  operations.count += n;
#else
  (void)n;
#endif
  return true;
}

// Ends the tool by the failure stop when the operation reported an error.
inline void Check(int errorNumber, const CallSite& site) {
  if (errorNumber != 0) FailureStop(errorNumber, site);
}

// Whether a pending break request is acted on at the layer's operations: so
// it is with the standard output console, where the run then stops as
// StopTool(255) at the next one. The screen console acts on it itself.
void ActOnBreakAtOperations(bool acts);

}  // namespace qlt
