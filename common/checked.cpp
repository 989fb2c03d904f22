#include "common/checked.h"

#include "common/installed_host.h"
#include "common/run_end.h"

namespace qlt {

void ActOnBreakAtOperations(bool acts) { breakActsAtOperations = acts; }

bool TheBreakIsPending() { return TheHost().breakPending(); }

void ActOnBreakAtOperation() {
  if (breakActsAtOperations && TheHost().breakPending()) EndRun(RunEnding::kStop, 255);
}

}  // namespace qlt
